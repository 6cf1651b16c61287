#include "app/shell/plugins/credentials.hpp"

#include <libsecret/secret.h>

namespace vz::shell {

namespace {

SecretSchema make_schema(const std::string& name) {
  SecretSchema s{};
  s.name = name.c_str();
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0] = {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {nullptr, SecretSchemaAttributeType(0)};
  return s;
}

std::string take_error(GError* e) {
  std::string m = "Trousseau inaccessible : ";
  m += e && e->message ? e->message : "erreur inconnue";
  if (e) g_error_free(e);
  return m;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> credential_get(const std::string& schema,
                                                                      const std::string& provider) {
  auto s = make_schema(schema);
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(&s, nullptr, &err, "provider", provider.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err));
  if (!pw) return std::optional<std::string>{};
  std::string out(pw);
  secret_password_free(pw);
  return std::optional<std::string>{std::move(out)};
}

std::expected<void, std::string> credential_set(const std::string& schema, const std::string& provider,
                                                const std::string& key) {
  auto s = make_schema(schema);
  GError* err = nullptr;
  std::string label = "VI-Zaravu API key (" + provider + ")";
  gboolean ok = secret_password_store_sync(&s, SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(), nullptr, &err,
                                           "provider", provider.c_str(), nullptr);
  if (err || !ok) return std::unexpected(take_error(err));
  return {};
}

std::expected<void, std::string> credential_delete(const std::string& schema, const std::string& provider) {
  auto s = make_schema(schema);
  GError* err = nullptr;
  secret_password_clear_sync(&s, nullptr, &err, "provider", provider.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err));
  return {};
}

}  // namespace vz::shell
