#pragma once
// API keys per provider in the Secret Service (libsecret), never in files or local storage.
#include <expected>
#include <optional>
#include <string>

namespace vz::shell {

std::expected<std::optional<std::string>, std::string> credential_get(const std::string& schema,
                                                                      const std::string& provider);
std::expected<void, std::string> credential_set(const std::string& schema, const std::string& provider,
                                                const std::string& key);
std::expected<void, std::string> credential_delete(const std::string& schema, const std::string& provider);

}  // namespace vz::shell
