#include "app/commands/shared/class_folders.hpp"

#include <cstdint>
#include <map>
#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "core/json/record.hpp"
#include "core/util/levels.hpp"

namespace fs = std::filesystem;

namespace vz::shared {
namespace planning_lite {

// The least of the planning document that the class-folder lookup needs: the required shape of
// the current form around `classes.<id>.level`. The planning module owns the full records.
struct Validity {
  std::string start, end;
};
struct ClassEntry {
  std::string label, level;
  std::vector<json::ordered_json> schedule;
  Validity validity;
};
struct Document {
  std::uint32_t version = 0;
  std::map<std::string, ClassEntry> classes;
  std::vector<json::ordered_json> reuse_rules;
};

json::Result read_value(const json::Node& in, Validity& out) {
  json::Record r(in, "struct ValidityPeriod");
  r.required("start", out.start).required("end", out.end);
  return r.finish();
}
json::Result read_value(const json::Node& in, ClassEntry& out) {
  json::Record r(in, "struct ClassConfig");
  r.required("label", out.label).required("level", out.level).required("schedule", out.schedule);
  r.required("validity", out.validity);
  return r.finish();
}
json::Result read_value(const json::Node& in, Document& out) {
  json::Record r(in, "struct PlanningConfig");
  r.required("version", out.version).required("classes", out.classes).required("reuse_rules", out.reuse_rules);
  return r.finish();
}

}  // namespace planning_lite

namespace {
bool status_readable(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}
}  // namespace

std::optional<std::string> planning_class_level(const fs::path& base, std::string_view class_id) {
  const fs::path file = base / "planning.json";
  if (!status_readable(file)) return std::nullopt;
  auto text = detail::read_file(file);
  if (!text) return std::nullopt;
  auto doc = json::read_text_as<planning_lite::Document>(*text);
  if (!doc) return std::nullopt;
  auto it = doc->classes.find(std::string(class_id));
  if (it == doc->classes.end()) return std::nullopt;
  return it->second.level;
}

fs::path resolve_class_folder(const fs::path& base, std::string_view class_name) {
  for (std::string_view level : util::kLevels) {
    if (class_name.starts_with(level)) {
      fs::path folder = base / std::string(level);
      if (status_readable(folder)) return folder;
      break;  // no level is a prefix of another
    }
  }
  if (auto level = planning_class_level(base, class_name)) {
    fs::path folder = base / *level;
    if (status_readable(folder)) return folder;
  }
  return base / std::string(class_name);
}

std::optional<fs::path> find_generated_pdf(const fs::path& folder, std::string_view date, std::string_view class_name) {
  if (!status_readable(folder)) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  const std::string suffix = "_" + std::string(date) + "_" + std::string(class_name) + ".pdf";
  const std::string exact = "ZR_" + std::string(class_name) + "_" + std::string(date) + ".pdf";
  // A variant of the exact name (ZR_<class>_<date>_v2.pdf, ...). The class sits between "ZR_" and
  // the date, so a file of another class sharing the level folder cannot be taken.
  const std::string variant_prefix = "ZR_" + std::string(class_name) + "_" + std::string(date);
  std::optional<fs::path> fallback;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = detail::path_text(it->path().filename());
    if (name.ends_with(suffix)) return it->path();
    if (name == exact) return it->path();
    if (!fallback && name.starts_with(variant_prefix) && name.ends_with(".pdf")) fallback = it->path();
  }
  return fallback;
}

}  // namespace vz::shared
