/*
 * Finds a page file by scanning the table for its exact key and decompresses a new copy for the
 * caller. The object holds only a pointer to the table, so the table must outlive it.
 */
#include "platform/embedded_assets.h"

#include <brotli/decode.h>

namespace caisse::platform {

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  for (const auto& e : table_->entries) {
    if (e.key != key) continue;
    std::string out(e.served_size, '\0');
    std::size_t decoded = out.size();
    auto* buffer = reinterpret_cast<std::uint8_t*>(out.data());
    // The buffer has exactly served_size bytes: longer output fails in the decoder, shorter output
    // fails the length comparison.
    if (BrotliDecoderDecompress(e.size, e.data, &decoded, buffer) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != e.served_size)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> EmbeddedAssets::global_csp_hashes() const {
  if (table_->script_hash.empty()) return {};
  return {std::string(table_->script_hash)};
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view) const { return {}; }

std::string_view asset_content_type(std::string_view key) {
  // The match is case-sensitive, so "/a.PNG" gets the octet-stream fallback.
  auto ends = [&](std::string_view s) { return key.size() >= s.size() && key.substr(key.size() - s.size()) == s; };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace caisse::platform
