// Series drawn from a template that changed since.
#include "core/planning_engine/template_changes.hpp"

#include <algorithm>
#include <system_error>

#include <openssl/evp.h>

#include "core/models/monthly_database.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/question_set.hpp"
#include "core/util/read_file.hpp"

namespace vz::planning_engine {

namespace fs = std::filesystem;

std::string template_text_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

namespace {

std::optional<fs::file_time_type> written_at(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

std::vector<ChangedSession> changed_template_sessions(const fs::path& base, const models::ClassSeries& series,
                                                      const models::SessionDate& first, const models::SessionDate& last,
                                                      const std::optional<fs::path>& templates) {
  std::vector<ChangedSession> out;
  models::MonthFiles files(base);
  for (const auto& f : models::class_session_fills(files, series, first, last)) {
    if (f.fill != models::SeriesFill::Own || !f.set) continue;
    if (models::series_origin(*f.set) != models::SeriesOrigin::Batch) continue;
    ChangedSession changed{f.date, f.ordinal, f.id, f.folder, {}};
    std::optional<fs::file_time_type> stored_at;  // the month file's last write, read when first needed
    for (const auto& id : models::prompt_template_ids(*f.set)) {
      if (std::find(changed.templates.begin(), changed.templates.end(), id) != changed.templates.end()) continue;
      auto path = models::resolve_template_path(id, templates);
      if (!path) continue;
      bool differs = false;
      const std::string* recorded = nullptr;
      if (f.set->drawn_from)
        if (auto it = f.set->drawn_from->find(id); it != f.set->drawn_from->end()) recorded = &it->second;
      if (recorded) {
        auto text = util::read_regular_file(*path);
        differs = text && template_text_hash(*text) != *recorded;
      } else {
        if (!stored_at) {
          auto month = models::canonical_series_month(models::format_session_date(f.date));
          if (month) stored_at = written_at(models::monthly_database_path(base / f.folder, *month));
        }
        auto tpl_at = written_at(*path);
        differs = stored_at && tpl_at && *tpl_at > *stored_at;
      }
      if (differs) changed.templates.push_back(id);
    }
    if (!changed.templates.empty()) out.push_back(std::move(changed));
  }
  return out;
}

}  // namespace vz::planning_engine
