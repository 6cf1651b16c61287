// Model audit and capacity, and the import of a model picked in the native dialog.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/latex/model_files.hpp"
#include "core/util/atomic_file.hpp"
#include "core/json/writer.hpp"
#include "app/commands/resource_studio/resource_studio.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/resource_studio/resource_set.hpp"
#include "core/util/slug.hpp"
#include "core/util/path_check.hpp"
#include "core/util/random.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace vz::resource_studio {

namespace {

constexpr std::string_view kNotUtf8 = "le fichier n'est pas un texte UTF-8 valide";

// The text comes back byte for byte, so an import writes what was read. Errors carry just the
// cause, and callers put the file's name in front. A Latin-1 file holding "é" as the lone byte
// 0xE9 is refused.
std::expected<std::string, std::string> read_utf8(const fs::path& p) {
  auto text = util::read_regular_file(p);
  if (!text) return std::unexpected(text.error());
  if (!util::is_valid_utf8(*text)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*text);
}

// A path ending in a slash has an empty file name, and a Linux name may hold bytes that are not
// UTF-8. Both take the fallback, so messages and reports always get printable text.
std::string file_name_or(const fs::path& p, std::string_view fallback) {
  const std::string name = p.filename().string();
  if (name.empty() || !util::is_valid_utf8(name)) return std::string(fallback);
  return name;
}

// A stem may leave nothing once slugified; without the default the copy would be named just
// ".tex".
std::string slug_or_model(std::string_view stem) {
  std::string slug = util::slugify(stem);
  return slug.empty() ? std::string("modele") : slug;
}

// The first name has no number and the second starts at 2: "eval.tex", "eval_2.tex", "eval_3.tex".
// Both searches for a free name go through here, so they number alike.
std::string candidate_name(const std::string& slug, std::uint64_t n) {
  return n < 2 ? slug + ".tex" : slug + "_" + json::number_text(n) + ".tex";
}

// Writes the bytes to a fresh hidden file of the folder, then links it under the first free name:
// link() never replaces an entry, so a file another process created meanwhile is kept and the next
// number is tried. No partial copy ever bears a model's name.
std::expected<fs::path, std::string> copy_under_free_name(const fs::path& folder, const std::string& slug,
                                                          std::string_view bytes) {
  // The temporary file sits in the destination folder because a hard link cannot cross file
  // systems.
  const fs::path temp = util::temporary_path(folder / candidate_name(slug, 1));
  // O_EXCL makes the open fail rather than reuse an existing entry, and O_NOFOLLOW refuses a
  // symbolic link. The mode given here is the final one, since the linked name shares the same
  // inode.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  // write() may take fewer bytes than asked. For 10000 bytes with 4096 taken first, the next call
  // starts at offset 4096 with 5904 left. An interrupted call is repeated, and an empty text skips
  // the loop.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // The message is taken before close and unlink, either of which may change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(why);
    }
    done += static_cast<std::size_t>(w);
  }
  // The bytes are flushed and the descriptor closed before a link is made, so an error that shows
  // up this late still stops the copy before a model name appears.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::unexpected(why);
  }
  // The names tried run from "eval.tex" to "eval_99999.tex". Once a link succeeds, removing the
  // temporary name leaves the data in place, because the target still refers to it.
  for (std::uint64_t n = 1; n < 100000; ++n) {
    const fs::path target = folder / candidate_name(slug, n);
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      return target;
    }
    // Only a taken name is worth another number. A refused permission or a file system without
    // hard links would fail the same way for each one.
    if (errno != EEXIST) {
      std::string why = std::strerror(errno);
      ::unlink(temp.c_str());
      return std::unexpected(why);
    }
  }
  ::unlink(temp.c_str());
  return std::unexpected(std::string("aucun nom libre"));
}

}  // namespace

// Uses the same model_capacity as the compile step, so both agree on the number; zero means no
// numbered slots, not a model that takes nothing. The limit on the highest slot is not checked
// here.
std::expected<std::size_t, std::string> model_question_capacity(std::string_view template_path) {
  auto p = util::validate_path_string(template_path);
  if (!p) return std::unexpected("Chemin invalide : " + p.error());
  auto text = read_utf8(*p);
  if (!text) return std::unexpected("Impossible de lire le modèle " + std::string(template_path) + ": " + text.error());
  return model_capacity(*text);
}

// An error means that the path or the file could not be used. A readable model that cannot serve
// is still a success, with `usable` false in the report.
std::expected<ModelInspection, std::string> inspect_tex_model(std::string_view template_path) {
  auto p = util::validate_path_string(template_path);
  if (!p) return std::unexpected("Chemin du modèle invalide : " + p.error());
  const std::string name = file_name_or(*p, "modele.tex");
  auto text = read_utf8(*p);
  if (!text) return std::unexpected("Impossible de lire le modèle « " + name + " » : " + text.error());
  return inspect_model_text(name, *text);
}

// The name is free at the time of the call but is not reserved, so another process may take it
// before it is used. The import does not rely on this function: it lets link() settle the name.
std::string unique_model_file_name(const fs::path& folder, std::string_view stem) {
  const std::string slug = slug_or_model(stem);
  for (std::uint64_t n = 1;; ++n)
    if (!util::entry_exists(folder / candidate_name(slug, n))) return candidate_name(slug, n);
}

std::expected<fs::path, std::string> default_models_folder() {
  // Order is priority: the first candidate that exists wins. The workspace folder must stay first,
  // because it is also the one created when none exists.
  std::vector<fs::path> candidates{shared::workspace_root() / "resources" / "templates"};
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // Without a current directory both candidates built on it are left out, and the search continues
  // with the application's resources.
  if (!ec) {
    candidates.push_back(cwd / ".zrgen" / "resources" / "templates");
    // The parent of "/" is "/" itself, so the comparison avoids listing the same folder twice.
    if (cwd.has_parent_path() && cwd.parent_path() != cwd)
      candidates.push_back(cwd.parent_path() / ".zrgen" / "resources" / "templates");
  }
  if (auto res = shared::app_resource_dir()) {
    candidates.push_back(*res / ".zrgen" / "resources" / "templates");
    candidates.push_back(*res / "resources" / "templates");
  }
  // Each candidate gets its own error code, and one that cannot be looked up counts as absent
  // instead of ending the search.
  for (const auto& c : candidates) {
    std::error_code e;
    if (fs::exists(c, e)) return c;
  }
  const fs::path made = candidates.front();
  fs::create_directories(made, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier des modèles : " + ec.message());
  return made;
}

namespace {

// The files a model names beside it (latex::files_named_by), copied from its folder into the models
// folder under the same relative names, and those of the .tex and .sty files brought (a header that
// draws the logo); at most 200 files. A file already there with other bytes is kept and the model's
// left; a package that is not beside the model is TeX's own and is no file left.
void bring_named_files(const fs::path& from, const fs::path& to, std::string_view model, ModelImportResult& result) {
  constexpr std::size_t kMaxBrought = 200;
  // A work list that grows during the walk, hence the loop by index. If the model names entete.tex
  // and that file names logo.png, round 0 brings entete.tex and appends its text, and round 1
  // finds the logo.
  std::vector<std::string> texts{std::string(model)};
  std::vector<std::string> seen;
  for (std::size_t t = 0; t < texts.size() && result.brought_files.size() < kMaxBrought; ++t) {
    for (const auto& named : latex::files_named_by(texts[t])) {
      if (named.candidates.empty()) {
        // An absolute name is read where it is; a macro is the model's own affair.
        if (named.kind != latex::NamedFile::Kind::Package && named.name.front() != '/' &&
            named.name.find('\\') == std::string::npos)
          result.files_left.push_back(named.name + " : hors du dossier du modèle, à placer à la main");
        continue;
      }
      std::optional<std::string> found;
      std::error_code ec;
      // One name can stand for several files, so the candidates are tried in order and the first
      // regular file is kept.
      for (const auto& c : named.candidates)
        if (fs::is_regular_file(from / fs::path(c), ec)) {
          found = c;
          break;
        }
      if (!found) {
        if (named.kind != latex::NamedFile::Kind::Package)
          result.files_left.push_back(named.name + " : introuvable à côté du modèle");
        continue;
      }
      // Marked before the file is read, so a file named twice is handled and reported once, and
      // two files that name each other do not keep the walk going.
      if (std::find(seen.begin(), seen.end(), *found) != seen.end()) continue;
      seen.push_back(*found);
      auto bytes = util::read_regular_file(from / fs::path(*found));
      if (!bytes) {
        result.files_left.push_back(*found + " : illisible (" + bytes.error() + ")");
        continue;
      }
      const fs::path dest = to / fs::path(*found);
      // symlink_status looks at the entry itself. A dangling link therefore counts as something
      // already there, where a plain exists() would follow it and report nothing.
      if (fs::exists(fs::symlink_status(dest, ec))) {
        auto there = util::read_regular_file(dest);
        // Identical bytes count as brought without being written again, so importing the same
        // model twice lists the same files instead of conflicts.
        if (!there || *there != *bytes) {
          result.files_left.push_back(*found + " : un autre fichier de ce nom est déjà dans le dossier des modèles");
          continue;
        }
      } else {
        // The name may include a subfolder, as in "images/logo.png". A failure here is not tested,
        // because the write that follows then fails and records the reason.
        fs::create_directories(dest.parent_path(), ec);
        if (auto w = util::write_file_atomic(dest, *bytes); !w) {
          result.files_left.push_back(*found + " : non copié (" + w.error() + ")");
          continue;
        }
      }
      result.brought_files.push_back(*found);
      // This is the last use of the bytes, so they move into the work list. Pictures and other
      // files are not searched for further names.
      if (found->ends_with(".tex") || found->ends_with(".sty")) texts.push_back(std::move(*bytes));
      // One text can name many files, so the limit is also tested inside the loop; the outer
      // condition then ends the walk.
      if (result.brought_files.size() >= kMaxBrought) break;
    }
  }
}

}  // namespace

// A given source path wins and the picker is not opened. Otherwise the picker has three outcomes:
// an error, an empty choice returned as a success with `cancelled` set, or a path that is
// imported.
std::expected<ModelImportResult, std::string> import_tex_model(const ModelFilePicker* picker,
                                                               const std::optional<std::string>& dest_folder,
                                                               const std::optional<std::string>& source_path) {
  if (source_path) {
    auto checked = util::validate_path_string(*source_path);
    if (!checked) return std::unexpected("Chemin du fichier choisi invalide : " + checked.error());
    return import_tex_model_file(checked->native(), dest_folder);
  }
  if (!picker || !picker->pick)
    return std::unexpected(std::string("Erreur lors de l'ouverture du sélecteur de fichier : aucun sélecteur de "
                                       "fichier natif dans cet affichage"));
  auto picked = picker->pick();
  if (!picked) return std::unexpected("Erreur lors de l'ouverture du sélecteur de fichier : " + picked.error());
  if (!*picked) {
    ModelImportResult result;
    result.cancelled = true;
    return result;
  }
  return import_tex_model_file(**picked, dest_folder);
}

// The model is judged before the destination is touched: an unusable one returns its report with
// `imported` unset, and no folder or file is created. For a usable one the model is copied first,
// then the files it names.
std::expected<ModelImportResult, std::string> import_tex_model_file(const std::string& source_path,
                                                                    const std::optional<std::string>& dest_folder) {
  // The picker's path arrives here directly. A null character must be refused because system calls
  // would stop at it and open a different, shorter path.
  if (source_path.empty() || source_path.find('\0') != std::string::npos)
    return std::unexpected(std::string("Chemin du fichier choisi invalide : ") +
                           (source_path.empty() ? "Chemin vide" : "caractère nul"));
  ModelImportResult result;
  const fs::path source(source_path);
  const std::string name = file_name_or(source, "modele.tex");
  auto bytes = read_utf8(source);
  if (!bytes) return std::unexpected("Impossible de lire le modèle « " + name + " » : " + bytes.error());
  // The report is made under the source's name, while the result later takes the copy's name:
  // importing "eval.tex" beside an existing one reports on "eval.tex" and returns "eval_2.tex".
  ModelInspection report = inspect_model_text(name, *bytes);
  if (!report.usable) {
    result.name = name;
    result.report = std::move(report);
    return result;
  }

  fs::path folder;
  // A blank destination is treated like an absent one and leads to the default folder.
  if (dest_folder && !util::is_blank(*dest_folder)) {
    auto checked = util::validate_path_string(*dest_folder);
    if (!checked) return std::unexpected("Dossier de destination invalide : " + checked.error());
    std::error_code ec;
    fs::create_directories(*checked, ec);
    if (ec) return std::unexpected("Impossible de créer le dossier de destination : " + ec.message());
    folder = *checked;
  } else {
    auto d = default_models_folder();
    if (!d) return std::unexpected(d.error());
    folder = *d;
  }
  const std::string stem_text = source.stem().string();
  const std::string stem = util::is_valid_utf8(stem_text) && !stem_text.empty() ? stem_text : std::string("modele");
  auto copy = copy_under_free_name(folder, slug_or_model(stem), *bytes);
  if (!copy) return std::unexpected("Impossible de copier le modèle : " + copy.error());
  // Set as soon as the model is in place. A companion file that cannot be brought does not undo
  // the import; it is listed in `files_left`.
  result.imported = true;
  bring_named_files(source.parent_path(), folder, *bytes, result);
  result.dest_path = util::path_display(*copy);
  result.name = copy->filename().string();
  result.report = std::move(report);
  return result;
}

}  // namespace vz::resource_studio
