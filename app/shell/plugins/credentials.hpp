#pragma once
// API keys per provider in the Secret Service (libsecret), never in files or local storage.
// Without a reachable Secret Service a key that is set is kept in this process's memory instead, so it
// serves until the program closes; reading takes that key first.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vz::shell {

std::expected<std::optional<std::string>, std::string> credential_get(const std::string& schema,
                                                                      const std::string& provider);
// Where a key that was set is kept: `remembered` in the Secret Service, else in memory only, with the
// Secret Service's failure ("Trousseau inaccessible : ...") as `reason`.
struct CredentialKept {
  bool remembered = true;
  std::string reason;
};
std::expected<CredentialKept, std::string> credential_set(const std::string& schema, const std::string& provider,
                                                          const std::string& key);

// The teacher's text for a key kept in memory only.
inline constexpr const char* kKeyNotRemembered =
    "Trousseau du système inaccessible : la clé servira jusqu'à la fermeture du programme, elle ne sera pas "
    "retenue.";

// The one way an API key is kept (the page's "plugin:credentials|set" and the save_api_key command):
// the key without the white space around it, under a provider that is not empty ("Fournisseur
// vide"). Answers nothing once the Secret Service keeps it, or the teacher's notice
// (kKeyNotRemembered) when the key serves until the program closes only.
std::expected<std::optional<std::string>, std::string> keep_api_key(const std::string& schema,
                                                                    const std::string& provider, std::string_view key);

std::expected<void, std::string> credential_delete(const std::string& schema, const std::string& provider);

}  // namespace vz::shell
