// The till's command table and setup over AppState.
#include <string>
#include <vector>

#include "auth/login.h"
#include "auth/offline_policy.h"
#include "auth/online_login.h"
#include "auth/selling_policy.h"
#include "auth/state.h"
#include "commands/command_host.h"
#include "commands/setup.h"
#include "db/arguments.h"
#include "lib/app_state.h"
#include "lib/log.h"
#include "lib/open_store.h"
#include "platform/secret_store.h"
#include "platform/threads.h"
#include "print/printer.h"
#include "print/tickets.h"
#include "selling/catalog.h"
#include "selling/checkout.h"
#include "selling/corrections.h"
#include "selling/register.h"
#include "sync/backoffice.h"
#include "sync/pairing.h"
#include "sync/sync_pass.h"
#include "sync/worker.h"

namespace caisse::commands {
namespace {

using S = AppState;

// Handlers that cannot fail answer null and never log.
template <class F>
auto never_fails(F f) {
  // The frame reads a handler's result type as std::expected, so a void call needs this wrapper to
  // give it a Status. The empty Status is a success and is answered as null. An exception from the
  // wrapped call still passes through and becomes an "internal" answer.
  return [f](S& s) -> Status {
    f(s);
    return {};
  };
}

// Descriptors are matched to the handler's parameters by position, after the state; the key is
// what the page sends and need not equal the parameter's name. Their order is also the decoding
// order, so it decides which bad argument is reported first. Names must be unique: the table
// indexes a repeated name to its last entry.
std::vector<Command<S>> till_commands() {
  return {
      command<S>("state", [](S& s) { return state(s); }),
      command<S>("pair", [](S& s, std::string server, std::string code) { return pair(s, server, code); },
                 Arg<std::string>{"server"}, Arg<std::string>{"code"}),
      command<S>("staff", [](S& s) { return staff(s); }),
      command<S>("login_pin", [](S& s, std::int64_t id, std::string pin) { return login_pin(s, id, pin); },
                 Arg<std::int64_t>{"membershipId"}, Arg<std::string>{"pin"}),
      command<S>("login_online",
                 [](S& s, std::string email, std::string employee_code) { return login_online(s, email, employee_code); },
                 Arg<std::string>{"email"}, Arg<std::string>{"employeeCode"}),
      command<S>("choose_pin", [](S& s, std::string pin) { return choose_pin(s, pin); }, Arg<std::string>{"pin"}),
      command<S>("unlock_pin",
                 [](S& s, std::int64_t id, std::int64_t manager, std::string pin) {
                   // Both ids are the same type, so exchanging their two descriptors would still
                   // compile and would swap member and manager.
                   return unlock_pin(s, id, manager, pin);
                 },
                 Arg<std::int64_t>{"membershipId"}, Arg<std::int64_t>{"managerId"}, Arg<std::string>{"pin"}),
      command<S>("allow_offline", [](S& s, std::int64_t manager, std::string pin) { return allow_offline(s, manager, pin); },
                 Arg<std::int64_t>{"managerId"}, Arg<std::string>{"pin"}),
      quiet_command<S>("logout", never_fails([](S& s) { logout(s); })),
      quiet_command<S>("activity", never_fails([](S& s) { activity(s); })),
      command<S>("catalog", [](S& s) { return catalog_text(s); }),
      command<S>("categories", [](S& s) { return categories(s); }),
      command<S>("quote", [](S& s, std::vector<CartLine> cart, std::optional<std::string> sale) { return quote(s, cart, sale); },
                 Arg<std::vector<CartLine>>{"cart"}, OptArg<std::string>{"sale"}),
      command<S>("checkout",
                 [](S& s, std::string uuid, std::vector<CartLine> cart, Payment payment) {
                   // The uuid comes from the caller and is not made here. The decoded values are
                   // moved into the handler, so a prepared call can be run only once.
                   return checkout(s, uuid, cart, payment);
                 },
                 Arg<std::string>{"uuid"}, Arg<std::vector<CartLine>>{"cart"}, Arg<Payment>{"payment"}),
      command<S>("sales", [](S& s) { return sales(s); }),
      command<S>("cancel_sale",
                 [](S& s, std::string uuid, Manager manager, bool restock) { return cancel_sale(s, uuid, manager, restock); },
                 Arg<std::string>{"uuid"}, Arg<Manager>{"manager"}, Arg<bool>{"restock"}),
      command<S>("modify_sale",
                 [](S& s, std::string uuid, std::vector<CartLine> cart, Payment payment, Manager manager) {
                   // A call that lacks both "payment" and "manager" is refused for "payment"
                   // alone, before the handler runs.
                   return modify_sale(s, uuid, cart, payment, manager);
                 },
                 Arg<std::string>{"uuid"}, Arg<std::vector<CartLine>>{"cart"}, Arg<Payment>{"payment"},
                 Arg<Manager>{"manager"}),
      command<S>("open_register", [](S& s, Money opening_float) { return open_register(s, opening_float); },
                 Arg<Money>{"openingFloat"}),
      command<S>("close_register", [](S& s, Money counted) { return close_register(s, counted); }, Arg<Money>{"counted"}),
      command<S>("z", [](S& s, std::optional<std::string> session) { return z(s, session); }, OptArg<std::string>{"session"}),
      command<S>("recent_z", [](S& s) { return recent_z(s); }),
      command<S>("printers", [](S&) { return printers(); }),
      command<S>("printer", [](S& s) { return show_printer(s); }),
      command<S>("set_printer", [](S& s, Printer p) { return set_printer(s, p); }, Arg<Printer>{"printer"}),
      command<S>("print_test", [](S&, Printer p) { return print_test(p); }, Arg<Printer>{"printer"}),
      command<S>("print_sale", [](S& s, std::string uuid) { return print_sale(s, uuid); }, Arg<std::string>{"uuid"}),
      command<S>("print_z", [](S& s, std::string session) { return print_z(s, session); }, Arg<std::string>{"session"}),
      command<S>("sync_now", [](S& s) { return sync_now(s); }),
  };
}

// Const once built, so worker threads can look up commands without a lock. Their calls hold only a
// reference to the table, so the host's pointer must keep it alive until they end.
std::shared_ptr<const CommandTable<S>> app_table() {
  return std::make_shared<CommandTable<S>>(till_commands(), [](S& s, std::string line) { write_log(s, std::move(line)); });
}

}  // namespace

// Builds the host without opening anything: the folder, the store and the sync thread wait for the
// host's setup(). The environment moves into the setup function, which the host keeps.
std::unique_ptr<CommandHost> make_app_host(HostEnv env) {
  auto setup_fn = [env = std::move(env)]() -> Startup<S> {
    SetupSteps<S> steps;
    steps.data_folder = env.data_folder;
    // Capturing env by reference holds because steps is local and setup_hook calls this step
    // before it returns; a step kept for later would need its own copy.
    steps.open_store = [&env](const std::filesystem::path& dir) -> Result<std::shared_ptr<S>> {
      // The test host keeps its secrets in a file of its data folder; the
      // till itself only ever uses the user's keyring.
      std::unique_ptr<SecretStore> secrets = env.test_secrets_file.empty()
                                                 ? make_keyring_secret_store()
                                                 : make_file_secret_store(env.test_secrets_file.string());
      // The pointer is tested, not the count: a present counter selects the shifted clock even
      // while it stands at 0.
      Clock clock = env.clock_advance_ms ? shifted_system_clock(env.clock_advance_ms) : system_clock();
      return open_store(dir, std::move(secrets), std::move(clock), env.notify, backoffice::build_backoffice_client);
    };
    // A failure of this step is only logged, through the log step below, and setup goes on.
    steps.allow_photos = env.allow_photos;
    steps.log = [](S& s, std::string line) { write_log(s, std::move(line)); };
    // Run last, once the store is open. Its failure fails the whole setup, and commands whose
    // arguments decode then answer with that error.
    steps.start_sync = start_sync_thread;
    // The order of the steps is set by setup_hook, not by the assignments above.
    return setup_hook(steps);
  };
  // The table is built at once, so an unknown name can be refused while setup is still running.
  return std::make_unique<TableHost<S>>(app_table(), std::move(setup_fn));
}

}  // namespace caisse::commands
