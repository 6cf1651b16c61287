/*
 * Turns the workspace's path settings into folder lists and passes them, with the files a call
 * names, to latex::compile_read_roots, whose answer becomes the lists of what a compile may read
 * and search. Nothing is cached: the settings are read again at each call that needs them, so an
 * edit counts from the next call. Bad settings shorten the lists instead of raising an error. The
 * template helpers form a chain: names are collected from the questions, resolved to files, and
 * those files then give their header lines and their place among the allowed reads.
 */
#include "app/commands/shared/image_folders.hpp"

#include <algorithm>
#include <string>

#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/reader.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/sandbox.hpp"
#include "core/models/planning_scans.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/read_file.hpp"

namespace vz::shared {
namespace fs = std::filesystem;

namespace {

fs::path settings_paths_file(const fs::path& root) { return root / "config" / "settings-paths.json"; }

// symlink_status looks at the link itself, so a settings file that is a dangling link counts as
// present. It then reads as null, and image_folders_of gives no folder instead of the default.
bool settings_paths_present(const fs::path& root) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(settings_paths_file(root), ec));
}

// The workspace's settings-paths.json, or null when it cannot be read.
nlohmann::json settings_paths(const fs::path& root) {
  auto bytes = util::read_regular_file(settings_paths_file(root), util::kMaxReadBytes);
  if (!bytes) return nullptr;
  auto doc = vz::json::parse_value(*bytes, {.allow_bom = true});
  // An array or a bare value at the top gives null too, so callers have one test, is_object, for
  // every unusable file.
  if (!doc || !doc->is_object()) return nullptr;
  return std::move(*doc);
}

// A stored folder text as a path: blank gives none, "{root}" stands for the workspace, a relative
// text lies in the workspace.
void add_folder(std::vector<fs::path>& out, const nlohmann::json& v, const fs::path& root) {
  if (!v.is_string()) return;
  std::string text = v.get<std::string>();
  if (text.find_first_not_of(" \t") == std::string::npos) return;
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root.native());
  fs::path p(text);
  // With root /w, "{root}/pics" has become "/w/pics", which is absolute and kept as it is, while
  // "pics" is joined to give the same folder.
  out.push_back(p.is_absolute() ? p : root / p);
}

// The settings' image folders; a workspace whose settings do not name them has the default one,
// "images" (the folder the page then passes as the icon folder).
std::vector<fs::path> image_folders_of(const nlohmann::json& doc, const fs::path& root, bool file_present) {
  std::vector<fs::path> out;
  // The document is null both for an absent file and for an unreadable one. This flag tells them
  // apart: absence gives the default folder, unreadable settings give none.
  if (!file_present) return {root / "images"};
  if (!doc.is_object()) return out;
  auto it = doc.find("zr_image_paths");
  if (it == doc.end()) return {root / "images"};
  // A key that is there is taken at its word: an empty list, or a value that is no list, gives no
  // folder and not "images".
  if (!it->is_array()) return out;
  for (const auto& v : *it) add_folder(out, v, root);
  return out;
}

}  // namespace

std::vector<fs::path> settings_image_folders() {
  const fs::path root = workspace_root();
  return image_folders_of(settings_paths(root), root, settings_paths_present(root));
}

namespace {
// Appends to what the list already holds, the two single keys first and then the banks in file
// order. That order matters, since question_template_files stops at the first folder that resolves
// a name. Entries of the wrong type are passed over.
void add_template_folders(std::vector<fs::path>& out, const nlohmann::json& doc, const fs::path& root) {
  if (doc.is_object()) {
    for (const char* key : {"zr_path_templates", "zr_templates_path"})
      if (auto it = doc.find(key); it != doc.end()) add_folder(out, *it, root);
    if (auto it = doc.find("zr_templates_folders"); it != doc.end() && it->is_array())
      for (const auto& bank : *it)
        if (bank.is_object())
          if (auto p = bank.find("path"); p != bank.end()) add_folder(out, *p, root);
  }
}
}  // namespace

std::vector<fs::path> settings_template_folders() {
  const fs::path root = workspace_root();
  std::vector<fs::path> out;
  add_template_folders(out, settings_paths(root), root);
  return out;
}

// The settings are parsed once here for both the image and the template folders, so the two parts
// come from the same state of the file.
std::vector<fs::path> settings_named_folders() {
  const fs::path root = workspace_root();
  const nlohmann::json doc = settings_paths(root);
  std::vector<fs::path> out = image_folders_of(doc, root, settings_paths_present(root));
  add_template_folders(out, doc, root);
  if (auto resources = app_resource_dir()) out.push_back(*resources);
  return out;
}

void allow_compile_reads(latex::LatexCompilerConfig& config, const std::vector<std::optional<std::string>>& pictures,
                         const std::vector<std::optional<std::string>>& own_files,
                         const std::vector<std::optional<std::string>>& template_files) {
  const fs::path root = workspace_root();
  const nlohmann::json doc = settings_paths(root);
  latex::CompileReads reads = latex::compile_read_roots({.pictures = pictures,
                                                         .own_files = own_files,
                                                         .image_folders = image_folders_of(doc, root, settings_paths_present(root)),
                                                         .workspace = root,
                                                         .named_folders = settings_named_folders(),
                                                         .template_files = template_files});
  // The three lists are assigned, not extended: a second call on the same config replaces what the
  // first allowed, so all the pictures and templates of a compile belong in one call.
  config.read_roots = std::move(reads.folders);
  config.read_files = std::move(reads.files);
  config.search_folders = std::move(reads.search);
}

std::string template_path_as_named(std::string_view named, const fs::path& checked) {
  const fs::path given{std::string(util::trim_ws(named))};
  std::error_code ec;
  // Two different spellings are compared on disk: /w/templates/link/a.sty stays as named when it
  // leads to the checked /sync/a.sty. A relative name, another file or a failed comparison gives
  // the checked path.
  if (given.is_absolute() && given != checked && fs::equivalent(given, checked, ec) && !ec) return given.native();
  return checked.native();
}

std::vector<std::string> question_template_names(const std::vector<models::SingleQuestionDto>& questions) {
  std::vector<std::string> out;
  for (const auto& q : questions) {
    if (q.sty_source && !q.sty_source->empty()) out.push_back(*q.sty_source);
    // 9 is the length of "template:", so "template:alg/01" gives "alg/01". A question with both a
    // source and such a prompt adds two names, and repeats are left for question_template_files to
    // drop.
    if (q.prompt.starts_with("template:")) out.push_back(q.prompt.substr(9));
  }
  return out;
}

std::vector<std::optional<std::string>> question_template_files(const std::vector<std::string>& names,
                                                                const std::optional<fs::path>& templates_folder) {
  std::vector<std::optional<std::string>> out;
  std::vector<fs::path> folders;
  if (templates_folder && !templates_folder->empty()) folders.push_back(*templates_folder);
  // The settings are read at the first relative name and once at most; a call with absolute names
  // alone does without them.
  bool settings_read = false;
  for (const auto& raw : names) {
    const std::string name(util::trim_ws(raw));
    // A path handed to the system ends at its first NUL, so a name holding one could reach another
    // file than the text says.
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    std::optional<fs::path> file;
    std::error_code ec;
    if (fs::path(name).is_absolute()) {
      // An absolute path that is no regular file is dropped by the test below; it is not looked
      // for in the folders.
      if (fs::is_regular_file(name, ec)) file = fs::path(name);
    } else {
      if (!settings_read) {
        for (auto& f : settings_template_folders()) folders.push_back(std::move(f));
        settings_read = true;
      }
      // The first folder that resolves the name wins, so the caller's templates folder, put in
      // front, takes precedence over the settings' folders.
      for (const auto& folder : folders)
        if ((file = models::resolve_template_path(name, folder))) break;
    }
    if (!file) continue;
    const std::string text = file->native();
    // Repeats are found by comparing path text, so the first occurrence keeps its place and two
    // spellings of one file both stay.
    if (std::find(out.begin(), out.end(), std::optional<std::string>(text)) == out.end()) out.emplace_back(text);
  }
  return out;
}

// The caller's lines go first, then those of the templates in list order. Empty entries and
// templates without a header are skipped.
std::string template_header_lines(const std::vector<std::optional<std::string>>& template_files,
                                  const std::vector<std::optional<std::string>>& given) {
  std::vector<std::optional<std::string>> headers = given;
  for (const auto& f : template_files) {
    if (!f) continue;
    auto tpl = template_creator::read_sty_template(*f);
    if (tpl && tpl->header) headers.push_back(tpl->header);
  }
  return latex::join_header_lines(headers);
}

}  // namespace vz::shared
