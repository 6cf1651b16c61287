/*
 * Stores, looks up and clears keys through libsecret's blocking calls, with a mutex-guarded map in
 * memory as the second place. A failed store puts the key in the map; a later successful store, or
 * a delete, takes it out again. Lookups consult the map before the service, so these removals are
 * what lets the service's own answer show through.
 */
#include "app/shell/plugins/credentials.hpp"

#include "core/util/utf8.hpp"

#include <libsecret/secret.h>

#include <map>
#include <mutex>
#include <utility>

namespace vz::shell {

namespace {

// The schema borrows the characters of `name`, so that string must outlive every use of the
// result; a temporary here would leave a dangling pointer. The entry with a null name ends the
// attribute list.
SecretSchema make_schema(const std::string& name) {
  SecretSchema s{};
  s.name = name.c_str();
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0] = {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {nullptr, SecretSchemaAttributeType(0)};
  return s;
}

// Takes ownership of `e` and frees it once its message is copied. Null is accepted, which
// credential_set needs when the store reports failure without an error object.
std::string take_error(GError* e) {
  std::string m = "Trousseau inaccessible : ";
  m += e && e->message ? e->message : "erreur inconnue";
  if (e) g_error_free(e);
  return m;
}

// Keys set while the Secret Service could not be reached, until the program closes.
struct SessionKeys {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::string> keys;
};
SessionKeys& session_keys() {
  static SessionKeys k;
  return k;
}

// Returns a copy, so nothing refers into the map once the lock is released.
std::optional<std::string> session_key(const std::string& schema, const std::string& provider) {
  auto& k = session_keys();
  std::lock_guard lock(k.mutex);
  auto it = k.keys.find({schema, provider});
  if (it == k.keys.end()) return std::nullopt;
  return it->second;
}

// An empty optional erases the entry, and erasing an absent one does nothing.
void set_session_key(const std::string& schema, const std::string& provider, std::optional<std::string> key) {
  auto& k = session_keys();
  std::lock_guard lock(k.mutex);
  if (key) k.keys[{schema, provider}] = std::move(*key);
  else k.keys.erase({schema, provider});
}

}  // namespace

std::expected<std::optional<std::string>, std::string> credential_get(const std::string& schema,
                                                                      const std::string& provider) {
  if (auto kept = session_key(schema, provider)) return kept;
  auto s = make_schema(schema);
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(&s, nullptr, &err, "provider", provider.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err));
  // Null without an error means that no item matches: an empty optional, not a failure.
  if (!pw) return std::optional<std::string>{};
  std::string out(pw);
  secret_password_free(pw);
  return std::optional<std::string>{std::move(out)};
}

std::expected<CredentialKept, std::string> credential_set(const std::string& schema, const std::string& provider,
                                                          const std::string& key) {
  auto s = make_schema(schema);
  GError* err = nullptr;
  std::string label = "VI-Zaravu API key (" + provider + ")";
  gboolean ok = secret_password_store_sync(&s, SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(), nullptr, &err,
                                           "provider", provider.c_str(), nullptr);
  if (err || !ok) {
    // The service may still hold an older key; since credential_get reads the map first, the new
    // one wins. The result is a value with `remembered` false, not an error, because the key is
    // usable.
    set_session_key(schema, provider, key);
    return CredentialKept{false, take_error(err)};
  }
  // Without this, a key left in memory by an earlier failure would keep hiding the one just
  // stored.
  set_session_key(schema, provider, std::nullopt);
  return CredentialKept{};
}

std::expected<std::optional<std::string>, std::string> keep_api_key(const std::string& schema,
                                                                    const std::string& provider, std::string_view key) {
  if (provider.empty()) return std::unexpected(std::string("Fournisseur vide"));
  auto kept = credential_set(schema, provider, std::string(util::trim_ws(key)));
  if (!kept) return std::unexpected(kept.error());
  if (kept->remembered) return std::nullopt;
  return std::string(kKeyNotRemembered);
}

std::expected<void, std::string> credential_delete(const std::string& schema, const std::string& provider) {
  // Must be read before the next line erases the entry, as it decides below whether a service
  // failure is reported.
  bool kept = session_key(schema, provider).has_value();
  set_session_key(schema, provider, std::nullopt);
  auto s = make_schema(schema);
  GError* err = nullptr;
  // The returned boolean is not needed: false without an error only means that nothing matched.
  secret_password_clear_sync(&s, nullptr, &err, "provider", provider.c_str(), nullptr);
  if (err) {
    std::string text = take_error(err);
    if (!kept) return std::unexpected(std::move(text));
  }
  return {};
}

}  // namespace vz::shell
