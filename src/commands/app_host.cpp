// The till's command table and setup over AppState.
#include "commands/command_host.h"
#include "commands/setup.h"
#include "lib/app_state.h"
#include "platform/threads.h"

namespace caisse::commands {
namespace {

std::shared_ptr<const CommandTable<AppState>> app_table() {
  // One entry per command: name, argument decoders in declaration order, handler, answer form.
  auto table = std::make_shared<CommandTable<AppState>>(LogFn<AppState>{});
  return table;
}

}  // namespace

std::unique_ptr<CommandHost> make_app_host(HostEnv env) {
  auto setup_fn = [env = std::move(env)]() -> Startup<AppState> {
    SetupSteps<AppState> steps;
    steps.data_folder = env.data_folder;
    steps.open_store = [](const std::filesystem::path&) -> Result<std::shared_ptr<AppState>> {
      return fail(with_detail(app_error(code::internal, msg::internal), "the local store is not part of this build"));
    };
    steps.allow_photos = env.allow_photos;
    steps.log = [](AppState&, std::string) {};
    steps.start_sync = [](std::shared_ptr<AppState>) -> std::expected<void, std::string> {
      return std::unexpected(std::string("the sync worker is not part of this build"));
    };
    return setup_hook(steps);
  };
  return std::make_unique<TableHost<AppState>>(app_table(), std::move(setup_fn));
}

}  // namespace caisse::commands
