// Dev Inspector bug reports and template remarks: one JSON file per report or remark in a folder
// that the front end names on every call.
#include <system_error>

#include "app/commands/testing/testing.hpp"
#include "app/commands/shared/page_address.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::testing_tools {

namespace fs = std::filesystem;

namespace {

// Turns an exception from the JSON writer into an error result, so callers handle it like their
// other failures.
Result<std::string> file_text(const nlohmann::json& v) {
  try {
    return json::to_file_text(v);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("JSON serialize error: ") + e.what());
  }
}

// Shared by reports and remarks; the two text arguments only shape the error messages. A folder
// that exists already is no error, so each operation can call this first.
Result<fs::path> ensure_dir(const std::string& dir, std::string_view empty_text, std::string_view what) {
  // The empty setting is tested first so that the caller's own message is returned rather than one
  // about an invalid path.
  if (dir.empty()) return std::unexpected(std::string(empty_text));
  if (auto n = util::check_write_folder(dir); !n) return std::unexpected(n.error());
  fs::path p(dir);
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return std::unexpected("Cannot create " + std::string(what) + " dir '" + dir + "': " + ec.message());
  return p;
}

// The ".json" files directly in `dir`, parsed, in listing order; the first failure ends the listing.
Result<std::vector<nlohmann::json>> read_json_files(const fs::path& dir, bool name_path_in_error) {
  std::vector<nlohmann::json> out;
  std::error_code ec;
  (void)fs::status(dir, ec);
  // A folder whose status cannot be read counts as having no files: the result is an empty list,
  // not an error.
  if (ec) return out;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected("Cannot read dir: " + ec.message());
  // The error_code form of increment is used because ++ would throw on a read failure.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected("Dir entry error: " + ec.message());
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    // The extension is what follows the last dot of a name that does not begin with it.
    auto dot = name.rfind('.');
    // The match is exact in case, so "a.JSON" is skipped, while "a.b.json" is read. A file named
    // just ".json" is skipped because its only dot is the first character.
    if (dot == std::string::npos || dot == 0 || name.substr(dot) != ".json") continue;
    auto text = util::read_regular_file(p);
    if (!text) return std::unexpected("Cannot read file: " + text.error());
    // The encoding is tested before parsing, so bad bytes are reported as a read failure and not
    // as a JSON error.
    if (!util::is_valid_utf8(*text)) return std::unexpected("Cannot read file: stream did not contain valid UTF-8");
    auto v = json::parse_value(*text);
    if (!v) {
      // The remark listing asks for the path in this message; the bug-report listing does not.
      if (name_path_in_error) return std::unexpected("JSON parse error in '" + p.string() + "': " + v.error());
      return std::unexpected("JSON parse error: " + v.error());
    }
    out.push_back(std::move(*v));
  }
  // A failed increment can leave the iterator at its end, which stops the loop before the test
  // inside it runs. Without this second test a cut-off listing would pass as complete.
  if (ec) return std::unexpected("Dir entry error: " + ec.message());
  return out;
}

// The id becomes a file name in the report folder, so it may hold no separator, no ".." and no
// NUL. Saving and deleting both apply this rule before the folder is touched.
bool bad_report_id(std::string_view id) {
  return id.find("..") != std::string_view::npos || id.find('/') != std::string_view::npos ||
         id.find('\\') != std::string_view::npos || !util::check_no_nul(id);
}

// Changes the report in place. Only a "url" string at the top level or directly in "context" is
// rewritten; other fields and deeper levels stay as given.
void strip_secrets(nlohmann::json& report) {
  if (!report.is_object()) return;
  // contains() is asked first because operator[] on a missing key would add a null "context" to
  // the report.
  for (auto* holder : {&report, report.contains("context") ? &report["context"] : nullptr}) {
    if (!holder || !holder->is_object()) continue;
    if (auto u = holder->find("url"); u != holder->end() && u->is_string()) *u = shared::page_address_without_secret(u->get<std::string>());
  }
}

}  // namespace

// ---- bug reports

Result<fs::path> ensure_bug_reports_dir(const std::string& dir) {
  return ensure_dir(dir, "bug_reports_dir is empty - configure it in Settings > Dev Inspector", "bug-reports");
}

// Writes one report to <id>.json and returns its path. Saving the same id again replaces the
// earlier file.
Result<std::string> save_bug_report(const std::string& dir, const nlohmann::json& given) {
  // This name is used when the report has no string "id", so such reports share unknown.json and
  // the latest one remains.
  std::string id = "unknown";
  if (given.is_object())
    if (auto i = given.find("id"); i != given.end() && i->is_string()) id = i->get<std::string>();
  if (bad_report_id(id)) return std::unexpected("Invalid report ID");
  auto folder = ensure_bug_reports_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  // The work is done on a copy, so the caller's report keeps its full addresses.
  nlohmann::json report = given;
  strip_secrets(report);
  auto text = file_text(report);
  if (!text) return std::unexpected(text.error());
  // The suffix is appended as text. replace_extension would cut an id such as "a.1" down to "a".
  fs::path file = *folder / (id + ".json");
  if (auto w = util::write_file_atomic(file, *text); !w)
    return std::unexpected("Cannot write file '" + file.string() + "': " + w.error());
  return file.string();
}

// The folder is created when missing, so a first listing gives an empty list. One unreadable or
// malformed report makes the whole listing fail.
Result<std::vector<nlohmann::json>> list_bug_reports(const std::string& dir) {
  auto folder = ensure_bug_reports_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  return read_json_files(*folder, false);
}

// Deleting a report that is already gone succeeds, so the call can be repeated.
Result<void> delete_bug_report(const std::string& dir, const std::string& report_id) {
  if (bad_report_id(report_id)) return std::unexpected("Invalid report ID");
  auto folder = ensure_bug_reports_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  fs::path file = *folder / (report_id + ".json");
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing still counts as
  // present and is removed.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return {};
  fs::remove(file, ec);
  if (ec) return std::unexpected("Cannot delete file: " + ec.message());
  return {};
}

// Takes the full path of a report, such as save_bug_report returns, instead of a folder and an id.
// It replaces the content as a whole and does not merge fields.
Result<void> update_bug_report(const std::string& report_path, const nlohmann::json& given) {
  if (report_path.find("..") != std::string::npos) return std::unexpected("Invalid report path: path traversal detected");
  if (auto n = util::check_no_nul(report_path); !n) return std::unexpected(n.error());
  // Only a report file that is there already is rewritten: a ".json" regular file of the workspace's
  // bug-report folder.
  fs::path p(report_path);
  std::error_code ec;
  // symlink_status is used so that a symbolic link is refused even when it points to a regular
  // file.
  if (p.extension() != ".json" || !fs::is_regular_file(fs::symlink_status(p, ec)))
    return std::unexpected("Cannot write file: not an existing report file");
  // Both folders are resolved before the comparison, so links or a different spelling of the same
  // place do not matter. Only the direct parent is compared, so a file in a subfolder is refused.
  const fs::path folder = fs::weakly_canonical(shared::workspace_root() / "bug-reports", ec);
  // The first ec belongs to the line above and the last one to the call in the middle; the
  // left-to-right order of || makes both tests valid.
  if (ec || fs::weakly_canonical(p.parent_path(), ec) != folder || ec)
    return std::unexpected("Cannot write file: not a report of the bug-report folder");
  nlohmann::json report = given;
  // The new content comes from the caller, so it needs the same stripping as on the first save.
  strip_secrets(report);
  auto text = file_text(report);
  if (!text) return std::unexpected(text.error());
  if (auto w = util::write_file_atomic(p, *text); !w) return std::unexpected("Cannot write file: " + w.error());
  return {};
}

// ---- template remarks

Result<fs::path> ensure_remarks_dir(const std::string& dir) { return ensure_dir(dir, "remarks_dir is empty", "remarks"); }

namespace {

// Maps a template id to its file name; saving and deleting must both use it to reach the same
// file. Slashes are allowed and become two underscores: "forms/intro" gives "forms__intro.json".
// An id "forms__intro" leads to that same file.
Result<std::string> remark_file_name(const std::string& key) {
  if (key.find('\\') != std::string::npos || key.find(':') != std::string::npos || key.find("..") != std::string::npos ||
      !util::check_no_nul(key))
    return std::unexpected("Invalid template id: '\\', ':' and '..' are not allowed");
  std::string name;
  for (char c : key) {
    if (c == '/')
      name += "__";
    else
      name += c;
  }
  return name + ".json";
}

}  // namespace

// Saves the remark unchanged under its template's name, so there is one file per template and a
// later remark replaces the earlier one.
Result<std::string> save_template_remark(const std::string& dir, const nlohmann::json& remark) {
  const nlohmann::json* key = nullptr;
  if (remark.is_object()) {
    // "template_id" wins whenever it is present. If it is not a string the remark is refused, even
    // when "id" would be usable.
    if (auto t = remark.find("template_id"); t != remark.end())
      key = &*t;
    else if (auto i = remark.find("id"); i != remark.end())
      key = &*i;
  }
  if (!key || !key->is_string()) return std::unexpected("Missing 'template_id' or 'id' field in remark");
  auto name = remark_file_name(key->get<std::string>());
  if (!name) return std::unexpected(name.error());
  auto folder = ensure_remarks_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  auto text = file_text(remark);
  if (!text) return std::unexpected(text.error());
  fs::path file = *folder / *name;
  if (auto w = util::write_file_atomic(file, *text); !w)
    return std::unexpected("Cannot write file '" + file.string() + "': " + w.error());
  return file.string();
}

// Passes true so that a parse error names the file.
Result<std::vector<nlohmann::json>> list_template_remarks(const std::string& dir) {
  auto folder = ensure_remarks_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  return read_json_files(*folder, true);
}

// Takes the template id as it stood in the remark, with its slashes, not the file name.
Result<void> delete_template_remark(const std::string& dir, const std::string& template_id) {
  auto folder = ensure_remarks_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  auto name = remark_file_name(template_id);
  if (!name) return std::unexpected(name.error());
  fs::path file = *folder / *name;
  std::error_code ec;
  // A missing remark counts as deleted.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return {};
  fs::remove(file, ec);
  if (ec) return std::unexpected("Cannot delete file: " + ec.message());
  return {};
}

}  // namespace vz::testing_tools
