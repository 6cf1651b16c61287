/*
 * Decides what may be handed to the desktop and builds the xdg-open command for it, without
 * running anything. Addresses pass a scheme check, paths must be absolute and exist, and each
 * refusal comes back as French text.
 */
#include "app/shell/plugins/opener.hpp"

#include <cctype>
#include <filesystem>

namespace vz::shell {

bool openable_url(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  if (scheme == "http" || scheme == "https") return url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
  if (scheme == "mailto" || scheme == "tel") return url.size() > colon + 1;
  return false;
}

std::expected<std::vector<std::string>, std::string> open_url_argv(const std::string& url) {
  if (!openable_url(url) || url.find_first_of("\r\n") != std::string::npos)
    return std::unexpected("Adresse refusée (seuls http, https, mailto et tel s'ouvrent) : " + url);
  return std::vector<std::string>{"xdg-open", url};
}

namespace {
// Trailing separators go first, since parent_path() of "/d/a.txt/" would be "/d/a.txt" instead of
// "/d". The root "/" keeps its single character.
std::expected<std::filesystem::path, std::string> existing_path(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  std::filesystem::path p(path);
  std::error_code ec;
  if (path.empty() || !p.is_absolute() || !std::filesystem::exists(p, ec))
    return std::unexpected("Chemin introuvable : " + path);
  return p;
}
}  // namespace

std::expected<std::vector<std::string>, std::string> open_path_argv(const std::string& path) {
  auto p = existing_path(path);
  if (!p) return std::unexpected(p.error());
  return std::vector<std::string>{"xdg-open", p->string()};
}

std::expected<std::vector<std::string>, std::string> reveal_argv(const std::string& path) {
  auto p = existing_path(path);
  if (!p) return std::unexpected(p.error());
  std::error_code ec;
  // A folder is opened itself, a file through its parent: "/d/a.txt" opens "/d".
  auto folder = std::filesystem::is_directory(*p, ec) ? *p : p->parent_path();
  return std::vector<std::string>{"xdg-open", folder.string()};
}

}  // namespace vz::shell
