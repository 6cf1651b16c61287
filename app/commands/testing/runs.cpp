// What test runs produce below the scenario root: results, the shared execution log, the pending
// hand-off file and step screenshots.
#include <ctime>
#include <system_error>

#include "app/commands/testing/testing.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::testing_tools {

namespace fs = std::filesystem;

// The shared name rule for captured and received pictures: step 3 with label "Clic: OK" gives
// "step-3-Clic__OK.png". The same step and label in one panel replace the earlier picture.
std::string ScenarioStore::screenshot_file(std::uint32_t step, const std::string& label) {
  return "step-" + json::number_text(static_cast<std::uint64_t>(step)) + "-" + sanitize_name_component(label) + ".png";
}

// Two layouts, chosen by the name. "login--ok" goes to login--ok/results.json below the root.
// "login ok" in panel "auth" goes to auth/results-login_ok.json.
Result<void> ScenarioStore::save_results(const std::string& panel, const std::string& name,
                                         const std::string& results) const {
  if (auto refused = check_relative_path(name)) return std::unexpected(*refused);
  // With a double hyphen the name itself is the folder, and panel is neither used nor checked.
  if (name.find("--") != std::string::npos) {
    if (auto made = make_dirs(root_ / name); !made) return std::unexpected("Impossible de créer le dossier: " + made.error());
    if (auto w = util::write_file_atomic(root_ / name / "results.json", results); !w)
      return std::unexpected("Impossible d'écrire les résultats: " + w.error());
    return {};
  }
  if (auto refused = check_relative_path(panel)) return std::unexpected(*refused);
  fs::path dir = root_ / panel;
  // The name is only part of a file name here, so it is sanitized; the panel stays a path and may
  // have several levels.
  fs::path file = dir / ("results-" + sanitize_name_component(name) + ".json");
  if (auto made = make_dirs(dir); !made)
    return std::unexpected("Impossible de créer le dossier " + dir.string() + ": " + made.error());
  if (auto w = util::write_file_atomic(file, results); !w)
    return std::unexpected("Impossible d'écrire les résultats dans " + file.string() + ": " + w.error());
  return {};
}

// Reads the whole array, appends one entry and writes the file anew, so the cost grows with the
// log. Nothing on disk changes until the entry has been parsed and the new text is complete.
Result<void> ScenarioStore::append_execution_log(const std::string& entry) const {
  fs::path file = root_ / "execution-log.json";
  nlohmann::json log = nlohmann::json::array();
  bool damaged = false;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto text = util::read_regular_file(file);
    // A log that cannot be read ends the call. It is not treated as damaged, since its content may
    // be intact.
    if (!text) return std::unexpected("Impossible de lire le log: " + text.error());
    auto old = json::parse_value(*text);
    // Valid JSON that is not an array counts as damaged too, because entries could not be appended
    // to it.
    if (old && old->is_array())
      log = std::move(*old);
    else
      damaged = true;
  }
  // An invalid entry returns here, before a damaged log would be moved.
  auto value = json::parse_value(entry);
  if (!value) return std::unexpected("Entrée JSON invalide: " + value.error());
  log.push_back(std::move(*value));
  std::string out;
  try {
    out = json::to_file_text(log);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur sérialisation: ") + e.what());
  }
  if (auto made = make_dirs(root_); !made) return std::unexpected("Impossible de créer le dossier: " + made.error());
  if (damaged) {
    // A damaged log is kept aside, never overwritten: execution-log.damaged-<time>.json.
    std::string base = "execution-log.damaged-" + json::number_text(static_cast<std::int64_t>(std::time(nullptr)));
    fs::path aside = root_ / (base + ".json");
    // Looks for a free name, because a rename can replace an existing file. A second damaged log
    // within the same second gets the ending "-2", the next "-3".
    for (int n = 2; fs::exists(aside, ec); ++n) aside = root_ / (base + "-" + json::number_text(n) + ".json");
    fs::rename(file, aside, ec);
    // If the move fails the call stops, since the write below would overwrite the damaged log.
    // After a successful move the new log starts with this one entry.
    if (ec) return std::unexpected("Impossible d'écrire le log: " + ec.message());
  }
  if (auto w = util::write_file_atomic(file, out); !w) return std::unexpected("Impossible d'écrire le log: " + w.error());
  return {};
}

// Hands over the text of .pending and removes the file, so a test is normally delivered once. No
// file is the usual case and gives an empty optional, not an error.
Result<std::optional<std::string>> ScenarioStore::take_pending_test() const {
  fs::path file = root_ / ".pending";
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::optional<std::string>{};
  auto text = util::read_regular_file(file);
  if (!text) return std::unexpected("Impossible de lire .pending: " + text.error());
  // Tested before the removal, so a file with bad bytes stays where it is.
  if (!util::is_valid_utf8(*text)) return std::unexpected("Impossible de lire .pending: stream did not contain valid UTF-8");
  fs::remove(file, ec);
  // A failed removal is only logged and the text is still returned; the next call would then find
  // the same file again.
  if (ec) util::logger(log_target::kTesting)->warn("Impossible de supprimer .pending: {}", ec.message());
  auto trimmed = util::trim_ws(*text);
  // A file of nothing but whitespace counts as no pending test, though it has been removed by now.
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(trimmed));
}

// Stores a picture sent as Base64, under the same folder and name that capture_screenshot would
// use.
Result<void> ScenarioStore::save_screenshot(const std::string& panel, std::uint32_t step, const std::string& label,
                                            const std::string& base64) const {
  if (auto refused = check_relative_path(panel)) return std::unexpected(*refused);
  fs::path dir = root_ / panel / "screenshots";
  fs::path file = dir / screenshot_file(step, label);
  if (auto made = make_dirs(dir); !made)
    return std::unexpected("Impossible de créer le dossier screenshots: " + made.error());
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  std::string_view data = base64;
  // The data URL prefix is optional and must match exactly. Another media type keeps its prefix,
  // whose ':' then fails as a Base64 symbol.
  if (data.starts_with(kPrefix)) data.remove_prefix(kPrefix.size());
  // The whole text is decoded before the write, so bad input leaves an earlier picture untouched.
  // The decoded bytes are not examined as an image.
  auto bytes = decode_base64(data);
  if (!bytes) return std::unexpected("Erreur de décodage base64: " + bytes.error());
  if (auto w = util::write_file_atomic(file, *bytes); !w)
    return std::unexpected("Impossible d'écrire le screenshot " + file.string() + ": " + w.error());
  return {};
}

// Deletes the screenshots folder with all its content and makes it again, so a successful call
// leaves an empty folder, even where none existed.
Result<void> ScenarioStore::clean_screenshots(const std::string& scenario_id) const {
  if (auto refused = check_relative_path(scenario_id)) return std::unexpected(*refused);
  fs::path dir = root_ / scenario_id / "screenshots";
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    fs::remove_all(dir, ec);
    // remove_all may have deleted some entries before it failed, so after this error the folder
    // can be partly emptied.
    if (ec) return std::unexpected("Impossible de nettoyer les screenshots: " + ec.message());
  }
  if (auto made = make_dirs(dir); !made) return std::unexpected("Impossible de recréer le dossier: " + made.error());
  return {};
}

}  // namespace vz::testing_tools
