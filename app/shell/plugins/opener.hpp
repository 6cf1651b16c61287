#pragma once
// The opener: addresses and files handed to the desktop's default application.
#include <expected>
#include <string>
#include <vector>

namespace vz::shell {

// True for the schemes the page may open outside: http, https, mailto, tel (any case).
bool openable_url(const std::string& url);

// The argument vectors for xdg-open, or the refusal text.
std::expected<std::vector<std::string>, std::string> open_url_argv(const std::string& url);
std::expected<std::vector<std::string>, std::string> open_path_argv(const std::string& path);
std::expected<std::vector<std::string>, std::string> reveal_argv(const std::string& path);

}  // namespace vz::shell
