// The Secret Service (gnome-keyring and the like) through libsecret. Every
// call is synchronous and never prompts: a locked default keyring is refused
// before anything is looked up or stored, since a locked keyring hides its
// items and would otherwise look like a missing secret.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/secret_store.h"

namespace caisse {

namespace {

// The schema is static because callers keep using the returned pointer. The attribute with a null
// name ends the list.
const SecretSchema* till_schema() {
  // Items are matched by their target alone, whatever schema wrote them.
  static const SecretSchema schema = {
      "com.balvo.caisse.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// These deleters let unique_ptr release each GLib or libsecret object on every return path.
// unique_ptr does not call its deleter for null, so none of them tests for it.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of e and frees it on return, after its message has been copied. A null e is
// accepted and leaves just the text of `what`.
std::string take_message(GError* e, std::string_view what) {
  std::unique_ptr<GError, GErrorFree> owned(e);
  std::string m(what);
  if (e != nullptr && e->message != nullptr) {
    m += ": ";
    m += e->message;
  }
  return m;
}

class KeyringSecretStore : public SecretStore {
 public:
  explicit KeyringSecretStore(std::string service) : service_(std::move(service)) {}

  // Connects, checks the default keyring, then searches by target. No match gives an empty
  // optional; a locked or unreadable match gives an error, so the caller can tell the two apart.
  Result<std::optional<std::string>> get(std::string_view name) override {
    auto svc = service();
    if (!svc) return std::unexpected(svc.error());
    auto col = default_collection(svc->get());
    if (!col) return std::unexpected(col.error());
    // A missing default collection is not refused here, unlike in set: the search covers the
    // service's other collections too.
    if (*col && secret_collection_get_locked(col->get()))
      return std::unexpected(secrets_error("the default keyring is locked"));

    std::string target = secret_target(name, service_);
    // The table has no free functions and only borrows the key and the target's characters. target
    // must therefore stay alive and unchanged while attrs is in use.
    std::unique_ptr<GHashTable, HashUnref> attrs(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attrs.get(), const_cast<char*>("target"), target.data());
    GError* err = nullptr;
    // SECRET_SEARCH_ALL asks for every match rather than one, and LOAD_SECRETS fetches the secret
    // texts along with the items. The unlock flag is left out, so locked items come back still
    // locked.
    GList* items = secret_service_search_sync(
        svc->get(), till_schema(), attrs.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &err);
    if (err != nullptr) return std::unexpected(secrets_error(take_message(err, "search " + target)));

    Result<std::optional<std::string>> result = std::optional<std::string>{};
    bool found = false;
    // The first item alone decides the result. With two matches, the first locked and the second
    // readable, the answer is the locked error.
    for (GList* l = items; l != nullptr; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (found) continue;
      if (secret_item_get_locked(item)) {
        result = std::unexpected(secrets_error("the secret " + target + " is in a locked keyring"));
        found = true;
        continue;
      }
      std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
      if (!value) {
        result = std::unexpected(secrets_error("the secret " + target + " could not be read"));
      } else {
        gsize len = 0;
        // The length comes from the value itself, so a secret containing a NUL byte is copied
        // whole. The copy is made before value is released.
        const gchar* p = secret_value_get(value.get(), &len);
        result = std::optional<std::string>{std::string(p, len)};
      }
      found = true;
    }
    // Frees the list and drops the reference held on each item, so no item may be used after this.
    g_list_free_full(items, g_object_unref);
    return result;
  }

  // Makes the same checks as get, but a default keyring must exist, since that is where the secret
  // goes.
  Status set(std::string_view name, std::string_view text) override {
    auto svc = service();
    if (!svc) return std::unexpected(svc.error());
    auto col = default_collection(svc->get());
    if (!col) return std::unexpected(col.error());
    // Storing into a missing or locked keyring would ask to create or unlock it.
    if (!*col) return std::unexpected(secrets_error("there is no default keyring"));
    if (secret_collection_get_locked(col->get()))
      return std::unexpected(secrets_error("the default keyring is locked"));

    std::string target = secret_target(name, service_);
    std::unique_ptr<GHashTable, HashUnref> attrs(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attrs.get(), const_cast<char*>("target"), target.data());
    // The explicit length is needed because a string_view need not end in NUL.
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    GError* err = nullptr;
    // The target serves both as the search attribute and as the item's visible label. An item in
    // that collection with the same attributes is updated, so setting a secret twice does not add
    // a second item.
    gboolean ok = secret_service_store_sync(svc->get(), till_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            target.c_str(), value.get(), nullptr, &err);
    if (!ok || err != nullptr) return std::unexpected(secrets_error(take_message(err, "store " + target)));
    return {};
  }

 private:
  // Opens the session with the service at once, as secrets are transferred through it. The caller
  // owns the returned reference.
  Result<GPtr<SecretService>> service() {
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (svc == nullptr || err != nullptr) {
      if (svc != nullptr) g_object_unref(svc);
      return std::unexpected(secrets_error(take_message(err, "Secret Service")));
    }
    return GPtr<SecretService>(svc);
  }

  // None when the service has no default collection.
  Result<GPtr<SecretCollection>> default_collection(SecretService* svc) {
    GError* err = nullptr;
    // SECRET_COLLECTION_NONE skips loading the collection's items; the callers only need its
    // existence and its lock state. A null result without an error is a valid answer, so err is
    // tested rather than col.
    SecretCollection* col = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT,
                                                             SECRET_COLLECTION_NONE, nullptr, &err);
    if (err != nullptr) {
      if (col != nullptr) g_object_unref(col);
      return std::unexpected(secrets_error(take_message(err, "default keyring")));
    }
    return GPtr<SecretCollection>(col);
  }

  std::string service_;
};

}  // namespace

std::unique_ptr<SecretStore> make_keyring_secret_store(std::string service) {
  return std::make_unique<KeyringSecretStore>(std::move(service));
}

}  // namespace caisse
