/*
 * Indexes a snapshot's products by position, so a lookup by id needs no scan.
 */
#include "db/decoded_snapshot.h"

#include <utility>

namespace caisse {

DecodedSnapshot::DecodedSnapshot(Snapshot s) : snapshot(std::move(s)) {
  product_at_.reserve(snapshot.products.size());
  // try_emplace leaves an existing entry alone, so the first duplicate id wins.
  for (std::size_t i = 0; i < snapshot.products.size(); ++i) product_at_.try_emplace(snapshot.products[i].id, i);
}

const Product* DecodedSnapshot::product(std::int64_t id) const {
  auto it = product_at_.find(id);
  return it == product_at_.end() ? nullptr : &snapshot.products[it->second];
}

}  // namespace caisse
