// GCC 12 at -O3 reports an overlapping memcpy inside its own std::string
// operator+(const char*, std::string&&) (a -Wrestrict false positive: the
// copy it sees cannot happen). These bracket the few spots where it strikes,
// so that the warning stays on everywhere else and for other compilers.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define CAISSE_GCC12_RESTRICT_OFF _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define CAISSE_GCC12_RESTRICT_ON _Pragma("GCC diagnostic pop")
#else
#define CAISSE_GCC12_RESTRICT_OFF
#define CAISSE_GCC12_RESTRICT_ON
#endif
