// The stored snapshot once decoded, shared read-only by every reader until
// the next one is stored: the snapshot itself and an index of its products
// by id, built with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "db/snapshot.h"

namespace caisse {

struct DecodedSnapshot {
  explicit DecodedSnapshot(Snapshot s);
  DecodedSnapshot(const DecodedSnapshot&) = delete;
  DecodedSnapshot& operator=(const DecodedSnapshot&) = delete;

  // Records of the back office refer to one another by id: the first
  // product listed with that id, as a scan of the list would find it.
  const Product* product(std::int64_t id) const;

  // What a layer above derives from the snapshot alone (the catalogue's
  // order, the category bar), one value per type T: built by the first
  // reader that asks, then shared like the snapshot itself.
  template <class T, class Build>
  const T& derived(Build build) const {
    std::lock_guard lock(derived_lock_);
    std::shared_ptr<const void>& slot = derived_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<const T>(build(snapshot));
    return *static_cast<const T*>(slot.get());
  }

  const Snapshot snapshot;

 private:
  std::unordered_map<std::int64_t, std::size_t> product_at_;
  mutable std::mutex derived_lock_;
  mutable std::map<std::type_index, std::shared_ptr<const void>> derived_;
};

}  // namespace caisse
