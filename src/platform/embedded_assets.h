// The page's files, brotli-compressed into the program at build time, looked
// up by exact path and decompressed anew on each request; and the policy hash
// of the script bundle, computed by the build from the bytes it serves.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace caisse::platform {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-XXXXXXXX.js" …
  const unsigned char* data = nullptr;
  std::size_t size = 0;         // stored (brotli) bytes
  std::size_t served_size = 0;  // decompressed bytes
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  std::string_view script_hash;  // "'sha256-…'" of the served bundle; empty without a page
};

// The table generated from the built page (empty when the page is not built).
const AssetTable& page_asset_table();

class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(const AssetTable& table) : table_(&table) {}
  // The served bytes of that exact key; none when absent or corrupt.
  std::optional<std::string> get(std::string_view key) const;
  std::span<const AssetEntry> iter() const { return table_->entries; }
  // The policy hashes every document carries: the one script hash.
  std::vector<std::string> global_csp_hashes() const;
  // The hashes of one document only ("/index.html" has none).
  std::vector<std::string> csp_hashes(std::string_view key) const;

 private:
  const AssetTable* table_;
};

// The content type a file is served with, from its name.
std::string_view asset_content_type(std::string_view key);

}  // namespace caisse::platform
