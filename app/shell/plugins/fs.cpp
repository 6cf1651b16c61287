/*
 * Runs one named file operation on JSON arguments and answers JSON or an error text in French.
 * fs_call passes the path through scoped_path before it looks at the operation, and each operation
 * then works on the canonical path returned, not on the text received. Failures of the file system
 * come back through error codes that are turned into messages.
 */
#include "app/shell/plugins/fs.hpp"

#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vz::shell {

namespace fs = std::filesystem;

// Accepts an absolute path strictly below one of the roots. With root /w, "/w/a/../n.txt" gives
// /w/n.txt and is accepted, while "/w/../etc" gives /etc and is refused.
std::expected<fs::path, std::string> scoped_path(const std::string& path, const std::vector<fs::path>& roots) {
  auto refused = [&] { return std::unexpected("Chemin hors des dossiers de l'application : " + path); };
  if (path.empty() || path.find('\0') != std::string::npos) return refused();
  fs::path p(path);
  if (!p.is_absolute()) return refused();
  std::error_code ec;
  // Resolves links and ".." in the part that exists and keeps the rest, so a file still to be
  // created can be checked too.
  fs::path canon = fs::weakly_canonical(p, ec);
  if (ec) return refused();
  for (const auto& r : roots) {
    if (r.empty()) continue;
    fs::path cr = fs::weakly_canonical(r, ec);
    if (ec) continue;
    // Compares whole components, not characters: /work2 against root /work gives "../work2" and is
    // refused. The root itself gives ".", so it can be neither listed nor removed.
    fs::path rel = canon.lexically_relative(cr);
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    return canon;
  }
  return refused();
}

// The array is static, so the span stays valid after the return. Its names must match those tested
// in fs_call.
std::span<const std::string_view> fs_operations() {
  static constexpr std::string_view kOperations[] = {"read_text_file", "write_text_file", "exists",
                                                     "read_dir",       "mkdir",           "remove"};
  return kOperations;
}

std::expected<nlohmann::json, std::string> fs_call(const std::string& op, const nlohmann::json& args,
                                                   const std::vector<fs::path>& roots) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
    return std::unexpected("Argument `path` manquant ou invalide");
  auto p = scoped_path(args["path"].get<std::string>(), roots);
  if (!p) return std::unexpected(p.error());
  // An absent flag, or one that is not a boolean, counts as false.
  auto flag = [&](const char* k) { return args.contains(k) && args[k].is_boolean() && args[k].get<bool>(); };
  std::error_code ec;
  const std::string shown = p->string();

  if (op == "exists") return fs::exists(*p, ec);
  if (op == "read_text_file") {
    if (!fs::is_regular_file(*p, ec)) return std::unexpected("Fichier introuvable : " + shown);
    auto text = util::read_regular_file(*p);
    if (!text) return std::unexpected("Lecture impossible : " + shown + " (" + text.error() + ")");
    return std::move(*text);
  }
  if (op == "write_text_file") {
    if (!args.contains("contents") || !args["contents"].is_string())
      return std::unexpected("Argument `contents` manquant ou invalide");
    // Writing creates no folders: the parent must exist already, made by "mkdir" if need be.
    if (!fs::is_directory(p->parent_path(), ec)) return std::unexpected("Dossier introuvable : " + p->parent_path().string());
    if (fs::is_directory(*p, ec)) return std::unexpected("« " + shown + " » est un dossier.");
    auto r = util::write_file_atomic(*p, args["contents"].get_ref<const std::string&>());
    if (!r) return std::unexpected(r.error());
    return nullptr;
  }
  if (op == "read_dir") {
    if (!fs::is_directory(*p, ec)) return std::unexpected("Dossier introuvable : " + shown);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : fs::directory_iterator(*p, ec)) {
      // The first two tests follow links and the last does not, so a link to a folder has both
      // isDirectory and isSymlink true.
      out.push_back({{"name", e.path().filename().string()},
                     {"isDirectory", e.is_directory(ec)},
                     {"isFile", e.is_regular_file(ec)},
                     {"isSymlink", e.is_symlink(ec)}});
    }
    if (ec) return std::unexpected("Lecture impossible : " + shown);
    return out;
  }
  if (op == "mkdir") {
    // The recursive form also creates missing parents; the plain one fails when the parent is
    // missing. A folder that already exists is no error in either form.
    if (flag("recursive")) fs::create_directories(*p, ec);
    else fs::create_directory(*p, ec);
    if (ec) return std::unexpected("Impossible de créer le dossier « " + shown + " » : " + ec.message());
    return nullptr;
  }
  if (op == "remove") {
    // Tested first because the removal calls below do not treat a missing path as an error.
    if (!fs::exists(fs::symlink_status(*p, ec))) return std::unexpected("Introuvable : " + shown);
    // Without `recursive`, a folder that is not empty is left in place and reported through `ec`.
    if (flag("recursive")) fs::remove_all(*p, ec);
    else fs::remove(*p, ec);
    if (ec) return std::unexpected("Suppression impossible de « " + shown + " » : " + ec.message());
    return nullptr;
  }
  return std::unexpected("Opération de fichiers inconnue : " + op);
}

}  // namespace vz::shell
