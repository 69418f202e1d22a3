// The setup step, in its fixed order: data folder, store (secret store,
// notifier and clock move into it), photos allowed for the page, sync thread.
// Its result is the start-up result every command reads. Generic over the
// state type so the order and the errors are tested without a store.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/dispatch.h"
#include "lib/error.h"

namespace caisse::commands {

template <class S>
struct SetupSteps {
  std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
  std::function<Result<std::shared_ptr<S>>(const std::filesystem::path& data_dir)> open_store;
  std::function<std::expected<void, std::string>(const std::filesystem::path& photos)> allow_photos;
  std::function<void(S&, std::string line)> log;
  std::function<std::expected<void, std::string>(std::shared_ptr<S>)> start_sync;
};

template <class S>
Startup<S> setup_hook(const SetupSteps<S>& steps) {
  auto dir = steps.data_folder();
  if (!dir) return std::unexpected(with_detail(app_error(code::database, msg::no_data_folder), dir.error()));
  auto state = steps.open_store(*dir);
  if (!state) return std::unexpected(std::move(state).error());
  // Without the photos the till still sells: only a log line.
  if (auto allowed = steps.allow_photos(*dir / "photos"); !allowed) steps.log(**state, "\tphotos : " + allowed.error());
  if (auto started = steps.start_sync(*state); !started)
    return std::unexpected(with_detail(app_error(code::internal, msg::sync_not_started), started.error()));
  return *state;
}

}  // namespace caisse::commands
