#include "app/commands/shared/class_folders.hpp"

#include <cstdint>
#include <map>
#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "core/models/generated_pdf.hpp"
#include "core/models/planning.hpp"
#include "core/util/levels.hpp"

namespace fs = std::filesystem;

namespace vz::shared {

namespace {
bool status_readable(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}
}  // namespace

std::optional<std::string> planning_class_level(const fs::path& base, std::string_view class_id) {
  // The planning's own direct read (current form, no migration). A level that would lead out of
  // the base names no folder.
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return std::nullopt;
  auto it = read.config.classes.find(std::string(class_id));
  if (it == read.config.classes.end() || !models::is_folder_name(it->second.level)) return std::nullopt;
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
  return models::find_generated_pdf(folder, date, class_name);
}

}  // namespace vz::shared
