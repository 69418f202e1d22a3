// The log file "caisse.log" in the data folder: one line per message, the
// local RFC 3339 time, a space, the message, LF. Above 1,000,000 bytes it
// becomes "caisse.ancien.log" before the next line. Nothing here fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "lib/clock.h"

namespace caisse {

struct AppState;

inline constexpr std::uintmax_t LOG_ROTATE_ABOVE = 1'000'000;

void write_log(AppState& state, std::string message);
// The same over a folder, a clock and the lock that serialises its writers.
void write_log(const std::filesystem::path& data_dir, const Clock& clock, std::mutex& lock, std::string message);

}  // namespace caisse
