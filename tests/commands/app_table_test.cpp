// The till's own command table: every one of the 28 commands decodes its
// arguments with the command layer's plain texts, and after a failed setup
// answers the setup's error.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "commands/command_host.h"

namespace caisse::commands {
namespace {

// Kinds of argument as the tests tell them apart. OptText shares the values of Text in good() and
// wrong(), and differs only when its key is absent, so a new kind needs a case in both functions.
enum class Type { Text, OptText, Int, Bool, Money, Cart, Payment, Manager, Printer };

struct Arg {
  std::string_view key;
  Type type;
};

// The table in the page's command order: name and arguments in decoding order.
const std::vector<std::pair<std::string_view, std::vector<Arg>>>& commands() {
  using T = Type;
  // The order inside each row matters: the test below expects the first bad argument to be the one
  // reported. With both arguments of login_pin wrong, the text must name membershipId and not pin.
  static const std::vector<std::pair<std::string_view, std::vector<Arg>>> table = {
      {"state", {}},
      {"pair", {{"server", T::Text}, {"code", T::Text}}},
      {"staff", {}},
      {"login_pin", {{"membershipId", T::Int}, {"pin", T::Text}}},
      {"login_online", {{"email", T::Text}, {"employeeCode", T::Text}}},
      {"choose_pin", {{"pin", T::Text}}},
      {"unlock_pin", {{"membershipId", T::Int}, {"managerId", T::Int}, {"pin", T::Text}}},
      {"allow_offline", {{"managerId", T::Int}, {"pin", T::Text}}},
      {"logout", {}},
      {"activity", {}},
      {"catalog", {}},
      {"categories", {}},
      {"quote", {{"cart", T::Cart}, {"sale", T::OptText}}},
      {"checkout", {{"uuid", T::Text}, {"cart", T::Cart}, {"payment", T::Payment}}},
      {"sales", {}},
      {"cancel_sale", {{"uuid", T::Text}, {"manager", T::Manager}, {"restock", T::Bool}}},
      {"modify_sale", {{"uuid", T::Text}, {"cart", T::Cart}, {"payment", T::Payment}, {"manager", T::Manager}}},
      {"open_register", {{"openingFloat", T::Money}}},
      {"close_register", {{"counted", T::Money}}},
      {"z", {{"session", T::OptText}}},
      {"recent_z", {}},
      {"printers", {}},
      {"printer", {}},
      {"set_printer", {{"printer", T::Printer}}},
      {"print_test", {{"printer", T::Printer}}},
      {"print_sale", {{"uuid", T::Text}}},
      {"print_z", {{"session", T::Text}}},
      {"sync_now", {}},
  };
  return table;
}

// Gives a value that decodes for this kind, so that a call made only of such values gets past the
// arguments and reaches the failed setup. Money goes as the text "1500" because a JSON number is
// refused, as wrong() shows.
json::Value good(Type t) {
  switch (t) {
    case Type::Text: case Type::OptText: return "x";
    case Type::Int: return 7;
    case Type::Bool: return true;
    case Type::Money: return "1500";
    case Type::Cart: return json::Value::array();
    case Type::Payment: return json::parse_value(R"({"method":"cash","shown_total":"0"})").value();
    case Type::Manager: return json::parse_value(R"({"membership_id":1,"pin":"123456","reason":"erreur"})").value();
    case Type::Printer: return json::Value::object();
  }
  return nullptr;
}

// A value of the wrong JSON type, and the reader's reason for it.
std::pair<json::Value, std::string> wrong(Type t) {
  // The first half of each pair is sent and the second is compared letter for letter, so the value
  // quoted in the reason must change together with the value sent. 12.5 for Int is a JSON number
  // all the same, and is refused for not being an integer.
  switch (t) {
    case Type::Text: case Type::OptText: return {5, "invalid type: integer `5`, expected a string"};
    case Type::Int: return {12.5, "invalid type: floating point `12.5`, expected i64"};
    case Type::Bool: return {"true", "invalid type: string \"true\", expected a boolean"};
    case Type::Money: return {1500, "invalid type: integer `1500`, expected a string"};
    case Type::Cart: return {json::Value::object(), "invalid type: map, expected a sequence"};
    case Type::Payment: return {"x", "invalid type: string \"x\", expected struct Payment"};
    case Type::Manager: return {1, "invalid type: integer `1`, expected struct Manager"};
    case Type::Printer: return {true, "invalid type: boolean `true`, expected struct Printer"};
  }
  return {};
}

// A till whose setup fails: its data folder cannot be resolved.
struct FailedTill {
  std::unique_ptr<CommandHost> host;
  FailedTill() {
    HostEnv env;
    env.data_folder = []() -> std::expected<std::filesystem::path, std::string> {
      // This reason stays out of the answer: the tests expect only the code and the cashier's
      // message.
      return std::unexpected(std::string("HOME is not set"));
    };
    env.notify = [] {};
    env.allow_photos = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
    host = make_app_host(std::move(env));
    // Setup runs to its end here, on the test's own thread, so the failure is already settled when
    // the first call is sent. A call sent before setup has a result would wait for it.
    host->setup();
  }
  // Turns the host's asynchronous answer into a plain return value by blocking on the future. The
  // promise is shared with the responder, which keeps it alive for as long as the host holds the
  // callback.
  std::string call(std::string_view name, const json::Value& args) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    // A false return means the name is not in the table and the responder will not be called, so
    // waiting on the future would block forever. The refusal text is made here instead.
    if (!host->dispatch(name, Payload::of(args), [promise](Answer a) { promise->set_value(envelope(a)); }))
      return envelope(text_answer(not_found_text(name)));
    return answer.get();
  }
};

std::string text_envelope(std::string_view text) { return envelope(text_answer(std::string(text))); }

TEST(AppTable, EveryCommandDecodesItsArgumentsThenAnswersTheSetupError) {
  FailedTill till;
  const std::string setup_error =
      R"({"ok":false,"error":{"code":"database","message":"Windows ne donne pas accès au dossier de la caisse. Redémarrez l'ordinateur."}})";
  ASSERT_EQ(commands().size(), 28u);
  for (const auto& [name, args] : commands()) {
    SCOPED_TRACE(std::string(name));
    json::Value all = json::Value::object();
    for (const auto& a : args) all[std::string(a.key)] = good(a.type);
    // With every argument good, the setup's error proves that decoding went through, since a bad
    // argument would have been answered first.
    EXPECT_EQ(till.call(name, all), setup_error);

    // Each argument takes its turn as the faulty one, first absent and then of the wrong type.
    for (std::size_t k = 0; k < args.size(); ++k) {
      const auto& a = args[k];
      // Absent: refused, except an optional text, which reaches the (failed) setup.
      json::Value missing = all;
      missing.erase(std::string(a.key));
      EXPECT_EQ(till.call(name, missing),
                a.type == Type::OptText ? setup_error
                                        : text_envelope(missing_key_text(name, a.key)));
      // Wrong JSON type: the reader's reason; and only the first bad argument is told.
      json::Value bad = json::Value::object();
      // Arguments before k are good, and those from k on are all wrong. For unlock_pin with k = 1
      // this sends membershipId 7, managerId 12.5 and pin 5, and the answer must name managerId
      // although pin is wrong too.
      for (std::size_t j = 0; j < args.size(); ++j)
        bad[std::string(args[j].key)] = j < k ? good(args[j].type) : wrong(args[j].type).first;
      EXPECT_EQ(till.call(name, bad), text_envelope(bad_argument_text(name, a.key, wrong(a.type).second)));
    }
  }
}

// These values have the right JSON type, a string, but their text does not read as a number, so
// the reason is the short French one and not a type mismatch.
TEST(AppTable, UnreadableMoneyTexts) {
  FailedTill till;
  struct Case { std::string_view name; const char* args; const char* key; };
  // The key expected is the command's argument, even when the unreadable number sits deeper:
  // shown_total and cash_received are both reported under payment. The modify_sale row leaves out
  // payment and manager, yet cart is told because it is decoded before them.
  const Case cases[] = {
      {"open_register", R"({"openingFloat":"1e3"})", "openingFloat"},
      {"open_register", R"({"openingFloat":"12.345"})", "openingFloat"},
      {"close_register", R"({"counted":".5"})", "counted"},
      {"checkout", R"({"uuid":"u","cart":[],"payment":{"method":"cash","shown_total":"1 500"}})", "payment"},
      {"checkout", R"({"uuid":"u","cart":[],"payment":{"method":"cash","shown_total":"1","cash_received":"x"}})", "payment"},
      {"modify_sale", R"({"uuid":"u","cart":[{"product_id":1,"quantity":"1,5"}]})", "cart"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(till.call(c.name, json::parse_value(c.args).value()),
              text_envelope(bad_argument_text(c.name, c.key, "nombre illisible")))
        << c.name << " " << c.args;
}

// Names that miss a real one by case, a trailing space, a hyphen or a cut ending must be refused
// like the empty one, with no trimming and no match on a prefix.
TEST(AppTable, NamesOutsideTheTable) {
  FailedTill till;
  for (std::string_view name : {"State", "state ", "open-register", "", "print"})
    EXPECT_EQ(till.call(name, json::Value::object()), text_envelope(not_found_text(name)));
}

}  // namespace
}  // namespace caisse::commands
