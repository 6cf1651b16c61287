// File operations on generated outputs: folders, copies, renames and binding copies.
#include <filesystem>
#include <span>

#include "app/commands/questions/internal.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/reader.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/file_status.hpp"

namespace vz::questions {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Copies `from` over `to` through the atomic writer: an existing destination holds the old or the
// new content, never a part. Only a regular file is copied, and neither end is followed: a link, a
// named pipe, a device or a socket as the source, or a link, a folder, a device, a pipe or a socket
// at the destination, is refused at once (nothing blocks on a pipe); so is a link among the folders
// of `within` that lead to the destination (util::check_write_links). The error is the reason alone.
std::expected<void, std::string> copy_replacing(const fs::path& from, const fs::path& to,
                                                std::span<const fs::path> within = {}) {
  auto bytes = util::read_child_output(from);
  if (!bytes) {
    if (bytes.error().missing) return std::unexpected(bytes.error().reason);
    return std::unexpected("source refusée (" + bytes.error().reason + ")");
  }
  if (auto links = util::check_write_links(to, within); !links) return std::unexpected(links.error());
  return util::write_file_atomic(to, *bytes, {.within = std::vector<fs::path>(within.begin(), within.end())});
}

// The folders of the active workspace: its root, and the generated and planning folders its
// settings name (they may lie outside it).
std::vector<fs::path> workspace_folders() {
  const fs::path root = shared::workspace_root();
  std::vector<fs::path> folders{root};
  for (auto& named : shared::workspace_output_folders(root)) folders.push_back(std::move(named));
  return folders;
}

std::expected<void, std::string> copy_or_rename(const std::string& from, const std::string& to, bool rename) {
  auto src = checked_path(from);
  if (!src) return std::unexpected(src.error());
  auto dst = checked_path(to);
  if (!dst) return std::unexpected(dst.error());
  std::error_code ec;
  if (dst->has_parent_path()) {
    fs::create_directories(dst->parent_path(), ec);
    if (ec) return std::unexpected("Impossible de créer le dossier destination: " + error_text(ec));
  }
  // The paths as given, not as checked: the check resolves links, and neither the copy nor the
  // rename may follow one (a link is renamed as a link; its target stays where it is). Both go
  // through descriptors of the workspace's folders: beneath them, a folder swapped for a link
  // leading out of them is never written or renamed through.
  const auto within = workspace_folders();
  if (rename) {
    auto failed = [&](const std::string& why) {
      return std::unexpected("Impossible de renommer " + from + " vers " + to + ": " + why);
    };
    if (auto ok = util::rename_file_checked(fs::path(from), fs::path(to), within); !ok) return failed(ok.error());
    return {};
  }
  if (auto r = copy_replacing(fs::path(from), fs::path(to), within); !r)
    return std::unexpected("Impossible de copier " + from + " vers " + to + ": " + r.error());
  return {};
}

// `path` relative to `base`, component by component; nothing when `base` does not lead `path`.
std::optional<fs::path> relative_under(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *p != *b) return std::nullopt;
    ++p;
  }
  fs::path rel;
  for (; p != path.end(); ++p)
    if (!p->empty()) rel /= *p;
  return rel;
}

// Whether a resolved generated base belongs to the active workspace: a folder beneath its root, or
// beneath the generated or planning folder that the workspace's settings name (they may lie outside).
bool belongs_to_workspace(const fs::path& gen_real) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(shared::workspace_root(), ec);
  if (ec) return false;
  if (relative_under(gen_real, root)) return true;
  for (const auto& named : shared::workspace_output_folders(root)) {
    fs::path named_real = fs::weakly_canonical(named, ec);
    if (!ec && relative_under(gen_real, named_real)) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> ensure_directory(const std::string& path) {
  auto p = checked_path(path);
  if (!p) return std::unexpected(p.error());
  std::error_code ec;
  fs::create_directories(*p, ec);
  if (!ec && !fs::is_directory(*p, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("Impossible de créer le dossier " + path + ": " + error_text(ec));
  return {};
}

std::expected<void, std::string> copy_file(const std::string& from, const std::string& to) {
  return copy_or_rename(from, to, false);
}

std::expected<void, std::string> rename_file(const std::string& from, const std::string& to) {
  return copy_or_rename(from, to, true);
}

std::expected<std::string, std::string> sync_to_binding(const std::string& source_path,
                                                        const std::string& generated_base,
                                                        const std::string& binding_base) {
  if (binding_base.empty()) return std::unexpected(std::string("Chemin de synchronisation non configuré"));
  if (!util::path_exists(fs::path(source_path))) return std::unexpected("Fichier source introuvable: " + source_path);
  auto binding = checked_path(binding_base);
  if (!binding) return std::unexpected("Chemin de synchronisation invalide: " + binding.error());
  // Only a file that really lies in the generated tree is copied out of it: both paths are checked
  // and resolved (links included) before the relative part is taken.
  auto source = checked_path(source_path);
  if (!source) return std::unexpected(source.error());
  auto not_under = [&] { return "Le fichier " + source_path + " n'est pas sous " + generated_base; };
  auto gen = checked_path(generated_base);
  if (!gen) return std::unexpected(not_under());
  std::error_code ec;
  fs::path gen_real = fs::weakly_canonical(*gen, ec);
  if (ec) return std::unexpected(not_under());
  // The generated tree must be the workspace's own: any file of the disk is under "/".
  if (!belongs_to_workspace(gen_real))
    return std::unexpected("Le dossier " + generated_base + " n'appartient pas à l'espace de travail");
  fs::path src_real = fs::weakly_canonical(*source, ec);
  if (ec) return std::unexpected(not_under());
  auto rel = relative_under(src_real, gen_real);
  if (!rel || rel->empty()) return std::unexpected(not_under());
  for (const auto& part : *rel)
    if (part == "..") return std::unexpected(std::string("Chemin invalide : traversée de répertoire interdite"));
  fs::path dest = *binding / *rel;
  // The copy stays in the binding folder: no folder of the generated tree's shape there may be a
  // link leading out of it, and none is made through one.
  const fs::path within[] = {*binding};
  if (auto links = util::check_write_links(dest, within); !links)
    return std::unexpected("Erreur lors de la copie vers " + dest.string() + ": " + links.error());
  if (dest.has_parent_path()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return std::unexpected("Impossible de créer le dossier de synchronisation: " + error_text(ec));
  }
  if (auto r = copy_replacing(src_real, dest, within); !r)
    return std::unexpected("Erreur lors de la copie vers " + dest.string() + ": " + r.error());
  log()->info("Fichier synchronise: {} -> {}", source_path, shown(dest));
  return shown(dest);
}

}  // namespace vz::questions
