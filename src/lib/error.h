// The one error value of the till: a fixed code programs may test, a French
// sentence for the cashier, and a technical detail for the log only.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace caisse {

// Message and detail are owned strings, but `code` is a view: it must point at text that outlives
// every copy of the error, as the literals in namespace `code` do.
struct AppError {
  std::string_view code;  // always one of the constants below
  std::string message;
  std::string detail;

  // Detail counts in the comparison, so two errors with the same code and message but different
  // technical text are unequal. Codes compare by their characters, not by address.
  bool operator==(const AppError&) const = default;
};

// Holds either a value or an `AppError`; test it before reading, since `value()` on a failure
// throws. `Status` is the same for work that yields nothing, and a default-constructed one means
// success.
template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

// Error codes: the closed vocabulary of the system.
namespace code {
// `open_store` returns this when a new database key cannot be made.
inline constexpr std::string_view internal = "internal";
// `open_store` returns this when the database file exists but the secret store has no key for it.
inline constexpr std::string_view database = "database";
// Shared by `db_storage_error` and `json_storage_error`: a full disk, a failed write and
// unreadable data all carry this code, and the message tells them apart.
inline constexpr std::string_view storage = "storage";
// Set by `secrets_error`, with the cause kept in the detail.
inline constexpr std::string_view secrets = "secrets";
inline constexpr std::string_view network = "network";
inline constexpr std::string_view device_revoked = "device_revoked";
inline constexpr std::string_view too_old = "too_old";
inline constexpr std::string_view refused = "refused";
inline constexpr std::string_view pending = "pending";
inline constexpr std::string_view locked = "locked";
inline constexpr std::string_view manager = "manager";
inline constexpr std::string_view no_catalog = "no_catalog";
inline constexpr std::string_view no_session = "no_session";
inline constexpr std::string_view amount = "amount";
inline constexpr std::string_view payment = "payment";
inline constexpr std::string_view cash = "cash";
inline constexpr std::string_view total_changed = "total_changed";
inline constexpr std::string_view cart = "cart";
inline constexpr std::string_view cannot_sell = "cannot_sell";
inline constexpr std::string_view not_paired = "not_paired";
inline constexpr std::string_view paired = "paired";
inline constexpr std::string_view pin = "pin";
inline constexpr std::string_view pin_locked = "pin_locked";
inline constexpr std::string_view no_pin = "no_pin";
inline constexpr std::string_view staff = "staff";
inline constexpr std::string_view setup = "setup";
inline constexpr std::string_view reason = "reason";
inline constexpr std::string_view session = "session";
inline constexpr std::string_view uuid = "uuid";
inline constexpr std::string_view server = "server";
inline constexpr std::string_view sale = "sale";
inline constexpr std::string_view printer = "printer";
}  // namespace code

// The fixed French messages. Templates hold "{}" where a value goes.
namespace msg {
inline constexpr std::string_view internal = "La caisse a rencontré un problème. Recommencez.";
inline constexpr std::string_view sync_not_started = "La synchronisation n'a pas démarré. Relancez la caisse.";
inline constexpr std::string_view no_data_folder = "Windows ne donne pas accès au dossier de la caisse. Redémarrez l'ordinateur.";
inline constexpr std::string_view folder_unusable = "Le dossier de la caisse n'est pas accessible. Redémarrez l'ordinateur, puis appelez le support BALVO.";
// The marker takes the database file's path, which `open_store` passes through `fill`, so the
// cashier knows which file to keep.
inline constexpr std::string_view db_key_missing = "La clé des données de cette caisse a disparu (session Windows changée ?). Rien n'a été effacé : gardez le fichier {} et appelez le support BALVO.";
// Has one marker for the file to keep; it must go through `fill` before display, or the braces
// would show.
inline constexpr std::string_view db_unreadable = "Les données de la caisse sont illisibles. Rien n'a été effacé : gardez le fichier {} et appelez le support BALVO.";
inline constexpr std::string_view db_newer = "Ces données viennent d'une version plus récente de la caisse. Installez la dernière version.";
// Chosen by `db_storage_error` when SQLite reports a full disk; its other failures get
// `storage_failed`.
inline constexpr std::string_view disk_full = "Le disque est plein : rien n'a été enregistré. Libérez de la place, puis recommencez.";
inline constexpr std::string_view storage_failed = "La caisse n'a pas pu enregistrer. Recommencez ; si cela continue, redémarrez la caisse.";
// Used by `json_storage_error`; the reader's own message and its line and column go to the detail
// instead.
inline constexpr std::string_view data_unreadable = "Une donnée de la caisse est illisible. Prévenez le support BALVO.";
inline constexpr std::string_view secrets = "Windows refuse l'accès aux clés de la caisse. Ouvrez la session Windows habituelle de la caisse, puis relancez.";
inline constexpr std::string_view server_unreachable = "Le serveur BALVO ne répond pas. Vérifiez internet.";
inline constexpr std::string_view too_many_tries = "Trop d'essais : attendez une minute.";
inline constexpr std::string_view server_problem = "Le serveur BALVO a un problème. Réessayez dans un instant.";
inline constexpr std::string_view server_unreadable = "Réponse illisible du serveur BALVO. Réessayez.";
inline constexpr std::string_view push_short = "Le serveur BALVO n'a pas confirmé toutes les ventes. Nouvel essai bientôt.";
inline constexpr std::string_view device_revoked = "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau. Vos ventes sont gardées.";
inline constexpr std::string_view seq_conflict = "Un autre ordinateur utilise les données de cette caisse. Reliez de nouveau ce poste. Vos ventes sont gardées.";
inline constexpr std::string_view too_old = "Cette version de la caisse est trop ancienne : installez la nouvelle. Vos ventes sont gardées.";
// Values go in by position: first the number of waiting operations, then the till they belong to.
// Swapping them would still build a sentence, but a wrong one.
inline constexpr std::string_view pending = "{} opérations attendent encore d'être envoyées pour {}. Demandez un code pour cette caisse-là, pas pour une autre.";
inline constexpr std::string_view locked = "Caisse verrouillée : saisissez votre PIN.";
inline constexpr std::string_view manager = "Il faut le PIN d'un responsable.";
inline constexpr std::string_view no_catalog = "Le catalogue n'est pas encore arrivé. Vérifiez internet, puis touchez « Synchroniser ».";
inline constexpr std::string_view no_session = "Ouvrez d'abord la caisse.";
inline constexpr std::string_view negative_float = "Le fond de caisse ne peut pas être négatif.";
inline constexpr std::string_view negative_counted = "Le montant compté ne peut pas être négatif.";
inline constexpr std::string_view totals_too_big = "Totaux trop grands : appelez le support BALVO.";
inline constexpr std::string_view payment_unknown = "Moyen de paiement inconnu.";
inline constexpr std::string_view cash_short = "Le montant reçu est inférieur au total.";
inline constexpr std::string_view total_changed = "Un prix vient de changer. Vérifiez le nouveau total avant d'encaisser.";
inline constexpr std::string_view cart_empty = "Le panier est vide.";
inline constexpr std::string_view cart_line_not_in_sale = "Cette ligne ne fait pas partie de la vente.";
inline constexpr std::string_view cart_quantity_positive = "La quantité doit être supérieure à zéro.";
inline constexpr std::string_view cart_too_big = "Quantité ou montant trop grand.";
inline constexpr std::string_view cart_not_sold = "Un article du panier n'est plus en vente : retirez-le.";
inline constexpr std::string_view cart_formula_whole = "Le nombre de formules doit être entier.";
// Two markers, the item first and then what must be chosen: the values "Menu" and "une boisson"
// give "Menu : choisissez une boisson."
inline constexpr std::string_view cart_choose = "{} : choisissez {}.";
// Three markers in the order item, limit, group: "Menu", "2" and "Sauces" give "Menu : 2 choix
// maximum pour Sauces." The limit must be passed as text, since `fill` takes string views.
inline constexpr std::string_view cart_max = "{} : {} choix maximum pour {}.";
inline constexpr std::string_view cart_formula_gone = "Cette formule de {} n'est plus proposée.";
inline constexpr std::string_view cart_option_gone = "Un choix de {} n'est plus proposé.";
inline constexpr std::string_view not_paired = "Cette caisse n'est pas encore reliée à BALVO.";
inline constexpr std::string_view paired = "Cette caisse est déjà reliée à BALVO.";
// The second marker is the plural ending: "2" and "s" give "Encore 2 essais." For one try, pass an
// empty second value rather than leave it out, because `fill` leaves an unmatched marker in the
// text.
inline constexpr std::string_view pin_wrong = "PIN incorrect. Encore {} essai{}.";
// The 5 is plain text, not a marker, so this sentence must be edited by hand if the permitted
// number of errors changes.
inline constexpr std::string_view pin_locked = "PIN bloqué après 5 erreurs. Demandez à un responsable, ou reconnectez-vous avec votre ID employé.";
inline constexpr std::string_view no_pin = "Pas encore de PIN : connectez-vous d'abord avec votre ID employé.";
inline constexpr std::string_view staff_gone = "Ce compte n'est plus actif sur cette caisse.";
inline constexpr std::string_view setup = "Reconnectez-vous avec votre ID employé.";
inline constexpr std::string_view reason = "Précisez le motif de la correction.";
inline constexpr std::string_view session_open = "La caisse est déjà ouverte.";
inline constexpr std::string_view uuid = "Vente illisible. Recommencez.";
inline constexpr std::string_view server_address = "Adresse du serveur incorrecte.";
inline constexpr std::string_view server_https = "L'adresse du serveur doit commencer par https://";
inline constexpr std::string_view sale_not_found = "Vente introuvable.";
inline constexpr std::string_view sale_cancelled = "Cette vente est déjà annulée.";
inline constexpr std::string_view sale_closed = "Cette vente est d'une caisse déjà clôturée : corrigez-la sur BALVO web.";
inline constexpr std::string_view sale_unchanged = "Rien n'a changé dans cette vente.";
inline constexpr std::string_view printer_list = "Windows n'a pas pu donner la liste des imprimantes.";
inline constexpr std::string_view printer_none = "Aucune imprimante n'est choisie. Allez dans Réglages.";
inline constexpr std::string_view printer_failed = "L'imprimante ne répond pas. La vente est bien enregistrée : vérifiez l'imprimante, puis réimprimez.";
}  // namespace msg

// A failure of the database library: the extended SQLite result code (0 when
// the failure did not come from SQLite itself) and its text.
struct DbError {
  // May be an extended code, so compare its low byte when testing for a primary code, as
  // `db_storage_error` does.
  int sqlite_code = 0;
  // True by default, so a failure raised outside SQLite must clear it; `db_storage_error` then
  // ignores the numeric code and reports a general storage failure.
  bool from_sqlite = true;
  // Becomes the detail of the `AppError`, and so stays out of the JSON sent to the page.
  std::string text;
};

// A failure of the JSON reader: its message and, when read from a text, its
// place (line counted from 1; 0 when there is no place).
struct JsonError {
  std::string message;
  // Zero doubles as the "no place" mark: `full` then returns the message alone, whatever the
  // column holds.
  std::size_t line = 0;
  std::size_t column = 0;
  // The message followed by " at line {} column {}" when there is a place.
  std::string full() const;
  // The place counts too: the same message at another line or column is a different error.
  bool operator==(const JsonError&) const = default;
};

// The message is copied, so a temporary string made by `fill` may be passed. The code is not
// copied, so pass a constant from namespace `code`. Detail starts empty; `with_detail` sets it.
inline AppError app_error(std::string_view code, std::string_view message) {
  return AppError{code, std::string(message), {}};
}
// A failed result with that code and message and an empty detail.
inline std::unexpected<AppError> fail_with(std::string_view code, std::string_view message) {
  // `std::unexpected` converts to a `Result` of any value type and to `Status`, so one helper
  // serves functions with different return types.
  return std::unexpected(app_error(code, message));
}
// For an error that is already built, for instance one that has been through `with_detail`. It is
// taken by value and moved, so its strings need not be copied again.
inline std::unexpected<AppError> fail(AppError e) { return std::unexpected(std::move(e)); }
// The same error with its detail replaced by the source's display text.
inline AppError with_detail(AppError e, std::string source) {
  // Overwrites rather than appends: a detail set earlier is lost, while code and message stay as
  // they were. The caller's own error changes only if it was moved in.
  e.detail = std::move(source);
  return e;
}

// Picks the cashier's sentence from the SQLite code and keeps the library's text as detail.
AppError db_storage_error(const DbError& e);
// Takes its detail from `full`, so the log can show where reading stopped when the place is known.
AppError json_storage_error(const JsonError& e);
AppError secrets_error(std::string detail);

// Replaces the "{}" markers of a message template in order.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values);

// The JSON object sent to the page: {"code":…,"message":…}, detail never.
std::string error_payload_serialize(const AppError& e);

}  // namespace caisse

// Propagates a failed Result from the enclosing function (GCC statement expression).
#define TRY(expr)                                                   \
  ({                                                                \
    auto&& try_result_ = (expr);                                    \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                 \
  })
// For use as a statement: a success value is dropped, and a failure returns from the enclosing
// function, whose return type must accept an `AppError` as its error. The expression is evaluated
// once, and the `do … while (0)` makes the whole a single statement, so it fits under an unbraced
// `if` with an `else`.
#define TRY_VOID(expr)                                              \
  do {                                                              \
    auto&& try_result_ = (expr);                                    \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
  } while (0)
