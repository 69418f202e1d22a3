#include "selling/lower_case.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

namespace caisse {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

}  // namespace

std::string lower_case(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no language-specific rule (Turkish dotted i and such).
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return std::string(utf8);
  auto length = static_cast<int32_t>(utf8.size());
  if (static_cast<std::size_t>(length) != utf8.size()) return std::string(utf8);
  // Lower-casing can grow a text (İ gives i and a combining dot): retry once
  // with the size ICU asks for.
  std::string out(utf8.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t needed = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                          length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  return std::string(utf8);
}

}  // namespace caisse
