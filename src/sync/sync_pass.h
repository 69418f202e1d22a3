// One sync pass: push every pending send-queue event in batches, then pull
// the catalogue snapshot unless unchanged, and record the outcome (sync
// health, the revoked flag, the log line, the page event). Passes never
// overlap: each holds the sync-pass lock from start to end.
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/error.h"

namespace caisse {

struct AppState;

inline constexpr std::int64_t PUSH_BATCH_SIZE = 50;
inline constexpr std::int64_t PUSH_PROTOCOL = 1;
inline constexpr std::string_view SYNC_LOG_TEMPLATE = "synchronisation : {} ({})";

// Called with no lock of the state held; also the handler of `sync_now`.
Status sync_now(AppState& state);

}  // namespace caisse
