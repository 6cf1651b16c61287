#pragma once
// API keys per provider in the Secret Service (libsecret), never in files or local storage.
// Without a reachable Secret Service a key that is set is kept in this process's memory instead, so it
// serves until the program closes; reading takes that key first.
#include <expected>
#include <optional>
#include <string>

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
std::expected<void, std::string> credential_delete(const std::string& schema, const std::string& provider);

}  // namespace vz::shell
