#pragma once
// Developer tools of the front end: recorded test scenarios (one folder each below a scenario root),
// the results and screenshots of their runs with a shared execution log, Dev Inspector bug reports
// and template remarks. Every operation is synchronous and answers a user text on failure.
//
// The scenario root is a parameter of the store: the program uses a per-user folder under the XDG
// data folder (default_scenarios_root), tests give a temporary one. It is created owner-only (0700).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::testing_tools {

template <class T>
using Result = std::expected<T, std::string>;

// <XDG data folder>/vi-zaravu/test-scenarios (./vi-zaravu/test-scenarios without one).
std::filesystem::path default_scenarios_root();

// Nothing when `text` may be joined below the root, else the refusal text.
std::optional<std::string> check_relative_path(std::string_view text);
// Every character that is neither alphanumeric nor a hyphen becomes "_".
std::string sanitize_name_component(std::string_view text);

struct TestScenarioSummary {
  std::string name;
  std::string panel;
  std::string path;
  std::optional<std::string> notes;
  std::optional<std::uint64_t> steps_count;
};
nlohmann::ordered_json to_json(const TestScenarioSummary& s);

class ScenarioStore {
 public:
  explicit ScenarioStore(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  Result<std::vector<TestScenarioSummary>> list() const;
  Result<std::string> load(const std::string& path) const;
  Result<std::string> save_recorded(const std::string& panel, const std::string& scenario,
                                    const std::optional<std::string>& name) const;
  Result<std::string> rename(const std::string& path, const std::string& new_name) const;
  Result<void> remove(const std::string& path) const;
  Result<void> update_notes(const std::string& path, const std::string& notes) const;

  // Runs and their products.
  Result<void> save_results(const std::string& panel, const std::string& name, const std::string& results) const;
  Result<void> append_execution_log(const std::string& entry) const;
  Result<std::optional<std::string>> take_pending_test() const;
  Result<void> save_screenshot(const std::string& panel, std::uint32_t step, const std::string& label,
                               const std::string& base64) const;
  Result<void> clean_screenshots(const std::string& scenario_id) const;

  // Captures the first monitor into <panel>/screenshots; answers "screenshots/<file>".
  Result<std::string> capture_screenshot(const std::string& panel, std::uint32_t step, const std::string& label) const;

  // "step-<index>-<sanitized label>.png"
  static std::string screenshot_file(std::uint32_t step, const std::string& label);

  // Creates the root (owner-only) and every folder from it down to `dir`.
  Result<void> make_dirs(const std::filesystem::path& dir) const;

 private:
  std::filesystem::path root_;
};

// Dev Inspector bug reports.
Result<std::filesystem::path> ensure_bug_reports_dir(const std::string& dir);
Result<std::string> save_bug_report(const std::string& dir, const nlohmann::json& report);
Result<std::vector<nlohmann::json>> list_bug_reports(const std::string& dir);
Result<void> delete_bug_report(const std::string& dir, const std::string& report_id);
// Rewrites an existing report file only (a ".json" file that is there already).
Result<void> update_bug_report(const std::string& report_path, const nlohmann::json& report);

// Captures the first monitor, crops it and writes <dir>/screenshots/<filename> (PNG).
Result<std::string> capture_bug_screenshot(const std::string& dir, const std::string& filename, std::uint32_t x,
                                           std::uint32_t y, std::uint32_t width, std::uint32_t height);

// Dev Inspector template remarks.
Result<std::filesystem::path> ensure_remarks_dir(const std::string& dir);
Result<std::string> save_template_remark(const std::string& dir, const nlohmann::json& remark);
Result<std::vector<nlohmann::json>> list_template_remarks(const std::string& dir);
Result<void> delete_template_remark(const std::string& dir, const std::string& template_id);

// Registers every command over a scenario root.
}  // namespace vz::testing_tools
namespace vz::dispatch { class Registry; }
namespace vz::testing_tools {
void register_commands(dispatch::Registry& r, std::filesystem::path root);

// Decodes canonical padded Base64 (RFC 4648 section 4); white space refused.
Result<std::string> decode_base64(std::string_view text);

}  // namespace vz::testing_tools
