// Path check, path display, path probes and safe names.
#include "core/util/path_check.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/json/fields.hpp"
#include "core/util/random.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/utf8.hpp"

namespace vz::util {

namespace fs = std::filesystem;

namespace {
// Turns path and name texts into checked paths or French error texts, and decides whether a write
// may go where a path leads. Text checks come first (empty, "..", NUL), and the disk is asked only
// afterwards, through stat, canonical or a probe file. The write checks compare folders component
// by component, in both their written and link-resolved forms, then look for links on the way
// down. Nothing is kept between calls, so an answer describes the disk only at the moment of
// asking.
bool stat_ok(const std::string& p, struct stat* st = nullptr) {
  struct stat tmp;
  return ::stat(p.c_str(), st ? st : &tmp) == 0;
}

// Parent part of a path as text, the way a path's components see it: trailing separators are not a
// component. nullopt for a root (no parent), "" for a bare relative name.
std::optional<std::string> parent_text(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // "/" and "//" both end here, since the loop above leaves one separator standing.
  if (p == "/") return std::nullopt;
  auto k = p.rfind('/');
  if (k == std::string_view::npos) return std::string();
  // "/a//b/" is first cut to "/a//b"; the last separator is at 3, which leaves "/a/", and the loop
  // below makes it "/a".
  std::string_view parent = p.substr(0, k);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // The only separator was the leading one: "/a" has the root as its parent, not the empty text
  // that stands for a bare name.
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

}  // namespace

std::expected<void, std::error_code> probe_write(const fs::path& folder) {
  // The plain name is tried once, then three random ones; only a name already taken leads to
  // another try, any other error of open ends the probe.
  for (int attempt = 0; attempt < 4; ++attempt) {
    fs::path probe = folder / kWriteProbeName;
    if (attempt > 0) probe += "-" + random_hex(6);
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    // The first failure is kept rather than returned at once, so that the descriptor is closed and
    // the probe file removed whichever step failed.
    std::error_code failed;
    if (::write(fd, "test", 4) != 4) failed = std::error_code(errno ? errno : EIO, std::generic_category());
    if (::close(fd) != 0 && !failed) failed = std::error_code(errno, std::generic_category());
    ::unlink(probe.c_str());
    if (failed) return std::unexpected(failed);
    return {};
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<void, std::string> check_no_nul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulError));
  return {};
}

std::expected<fs::path, std::string> validate_path_string(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyPathError));
  if (text.find("..") != std::string_view::npos) return std::unexpected(std::string(kTraversalError));
  if (auto n = check_no_nul(text); !n) return std::unexpected(n.error());
  std::string s(text);
  // A name shown in its readable form (not UTF-8 on disk, raw_names.hpp) leads to the name on disk.
  if (!stat_ok(s) && has_non_ascii(s)) s = on_disk_path(fs::path(s)).native();
  // A path that does not exist yet is no error here, so callers that need an existing one must
  // test for it themselves.
  if (!stat_ok(s)) return fs::path(s);
  std::error_code ec;
  fs::path canon = fs::canonical(fs::path(s), ec);
  if (ec) return std::unexpected("Impossible de normaliser le chemin: " + ec.message());
  return canon;
}

std::expected<fs::path, std::string> check_write_folder(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyPathError));
  if (text.find("..") != std::string_view::npos) return std::unexpected(std::string(kTraversalError));
  if (auto n = check_no_nul(text); !n) return std::unexpected(n.error());
  fs::path p{std::string(text)};
  if (!p.is_absolute()) return std::unexpected(std::string(kRelativePathError));
  if (holds_home_folder(p)) return std::unexpected(std::string(kHomeWriteError));
  return p;
}

namespace {
// A path ending in a separator has no filename and its parent is the same path without it: "/a/b/"
// gives "/a/b". The root is its own parent, so the second condition is what stops the loop there.
fs::path without_trailing_separator(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}
}  // namespace

bool holds_home_folder(const fs::path& path) {
  const char* env = std::getenv("HOME");
  if (env == nullptr || *env == '\0' || path.empty()) return false;
  const fs::path home{env};
  std::error_code a, b;
  fs::path x = fs::weakly_canonical(fs::absolute(path, a), a), y = fs::weakly_canonical(home, b);
  // If either path fails to resolve, both fall back to their textual form, so that a resolved path
  // is not compared with an unresolved one.
  if (a || b) {
    x = path.lexically_normal();
    y = home.lexically_normal();
  }
  x = without_trailing_separator(x);
  y = without_trailing_separator(y);
  // x equals y or is one of its ancestors, component by component.
  auto yi = y.begin();
  // With a home of "/home/u", "/home" runs out first and gives true; "/home/u/docs" outlasts the
  // home and gives false, as does "/home/v" at its last component.
  for (auto xi = x.begin(); xi != x.end(); ++xi, ++yi) {
    if (xi->empty()) continue;
    if (yi == y.end() || *xi != *yi) return false;
  }
  return true;
}

namespace {
// lstat looks at the entry itself where stat would follow it. A missing entry is no link, so a
// file about to be created passes.
bool is_link(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string link_refused(const fs::path& p) { return "Écriture refusée : " + path_display(p) + " est un lien symbolique"; }

}  // namespace

CheckedFolders checked_folder_forms(std::span<const fs::path> folders) {
  CheckedFolders out;
  for (const auto& f : folders) {
    if (f.empty()) continue;
    std::error_code ec;
    fs::path written = fs::absolute(f, ec).lexically_normal();
    if (ec) continue;
    fs::path real = fs::weakly_canonical(written, ec);
    if (!ec) {
      out.real.push_back(real.lexically_normal());
      out.all.push_back(real.lexically_normal());
    }
    out.all.push_back(std::move(written));
  }
  return out;
}

// Whole components are compared, so "/a/bc" does not lie in "/a/b" although its text begins with
// it. An empty folder has no component to differ and would hold every path.
bool path_lies_in(const fs::path& p, const fs::path& folder) {
  auto a = p.begin();
  for (auto b = folder.begin(); b != folder.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator
    while (a != p.end() && a->empty()) ++a;
    if (a == p.end() || *a != *b) return false;
    ++a;
  }
  return true;
}

// The result points into `folders`, which must outlive it and stay unchanged. On equal depth the
// earlier entry wins.
const fs::path* outermost_holder(const fs::path& p, const std::vector<fs::path>& folders) {
  const auto depth = [](const fs::path& f) { return std::distance(f.begin(), f.end()); };
  const fs::path* holder = nullptr;
  for (const auto& f : folders)
    if (path_lies_in(p, f) && (!holder || depth(f) < depth(*holder))) holder = &f;
  return holder;
}

std::expected<void, std::string> check_write_links(const fs::path& file, std::span<const fs::path> folders) {
  if (is_link(file)) return std::unexpected(link_refused(file));
  std::error_code ec;
  const fs::path abs = fs::absolute(file, ec).lexically_normal();
  if (ec || !abs.has_parent_path()) return {};
  // Kept in a named vector because `holder` below points into it.
  const std::vector<fs::path> forms = checked_folder_forms(folders).all;
  // The outermost folder that holds the file: every folder below it is looked at.
  const fs::path* holder = outermost_holder(abs, forms);
  if (!holder) return {};
  const fs::path parent = abs.parent_path();
  if (fs::path real = fs::weakly_canonical(parent, ec); !ec)
    for (const auto& f : forms)
      // Really inside a folder that may hold it: a link on the way only led from one to another.
      if (path_lies_in(real.lexically_normal(), f)) return {};
  // Reached when the parent resolves outside every form or cannot be resolved. The walk names the
  // first link below the holder: for "/w/b" and "/w/b/5A/s.pdf" it looks at "/w/b/5A". The holder
  // itself is not tested.
  fs::path at = *holder;
  for (const auto& part : parent.lexically_relative(*holder)) {
    if (part.empty() || part == ".") continue;
    at /= part;
    if (is_link(at)) return std::unexpected(link_refused(at));
  }
  return {};
}

std::expected<fs::path, std::string> check_write_file(std::string_view text, std::span<const fs::path> folders) {
  auto checked = validate_path_string(text);
  if (!checked) return checked;
  // The links are looked for on the text as given: in `checked` they are already resolved, and a
  // link would no longer show.
  if (auto links = check_write_links(fs::path(std::string(text)), folders); !links) return std::unexpected(links.error());
  return checked;
}

std::string path_display(const fs::path& p) {
  std::string s = readable_name(p.native());
  if (s.size() >= 4 && s.compare(0, 4, "\\\\?\\") == 0) s.erase(0, 4);
  return s;
}

nlohmann::ordered_json to_json(const PathValidation& v) {
  return json::write_fields(
      v,
      [](auto& r, auto&& f) {
        VZ_FIELDS(f, r, exists, writable, can_create);
        f("error", r.error, json::Write::NullWhenNone);
      },
      json::Naming::Camel);
}

// Unlike validate_path_string, this does not refuse "..", and the path is neither resolved nor
// returned.
PathValidation validate_path(std::string_view text) {
  PathValidation r;
  if (text.empty()) {
    r.error = std::string(kEmptyPathError);
    return r;
  }
  if (text.find('\0') != std::string_view::npos) {
    r.error = std::string(kNulError);
    return r;
  }
  std::string s(text);
  struct stat st;
  if (!stat_ok(s, &st)) {
    auto parent = parent_text(s);
    // Only the direct parent counts: with "/a" alone on disk, "/a/b" can be created but "/a/b/c"
    // cannot. An empty parent means a bare name, which lands in the current folder.
    if (!parent) {
      r.error = "Chemin invalide";
    } else if (parent->empty() || stat_ok(*parent)) {
      r.can_create = true;
    } else {
      r.error = "Le dossier parent n'existe pas";
    }
    return r;
  }
  r.exists = true;
  if (S_ISDIR(st.st_mode)) {
    if (probe_write(fs::path(s))) {
      r.writable = true;
    } else {
      r.error = "Pas de permission d'écriture";
    }
    return r;
  }
  struct stat st2;
  // For anything but a folder the mode bits decide and nothing is opened: 0644 & 0222 leaves 0200,
  // writable; 0444 & 0222 leaves 0.
  if (stat_ok(s, &st2) && (st2.st_mode & 0222) != 0) {
    r.writable = true;
  } else {
    r.error = "Pas de permission d'écriture";
  }
  return r;
}

// A folder counts as existing too, since only the reading of its status is tested.
bool check_file_exists(std::string_view text) {
  auto p = validate_path_string(text);
  if (!p) return false;
  return stat_ok(p->native());
}

bool is_safe_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// Empty and NUL are tested first because is_safe_name refuses them as well, and they would
// otherwise get the traversal text.
std::expected<void, std::string> check_safe_name(std::string_view name) {
  if (name.empty()) return std::unexpected(std::string(kEmptyPathError));
  if (auto n = check_no_nul(name); !n) return n;
  if (!is_safe_name(name)) return std::unexpected(std::string(kTraversalError));
  return {};
}

std::expected<void, std::string> check_class_name(std::string_view classe) {
  // Also true for the empty name, which is why front() and back() can be called further down.
  if (classe.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::unexpected(std::string(kBlankClassError));
  if (classe.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulClassError));
  if (!is_safe_name(classe)) return std::unexpected(std::string(kTraversalError));
  // "5A " or "a\nb" would file a second folder beside "5A" that no screen shows as the same class.
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  if (space(classe.front()) || space(classe.back())) return std::unexpected(std::string(kSpacedClassError));
  // The bytes are read as unsigned so that UTF-8 letters pass: "é" is C3 A9, which would be
  // negative, thus below 0x20, in a signed char. A tab inside the name is refused here, one at
  // either end above.
  for (unsigned char c : classe)
    if (c < 0x20 || c == 0x7F) return std::unexpected(std::string(kControlClassError));
  return {};
}

}  // namespace vz::util
