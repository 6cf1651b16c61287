// Series drawn from a template that changed since.
#include "core/planning_engine/template_changes.hpp"

#include <algorithm>
#include <system_error>


#include "core/models/monthly_database.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/question_set.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/template_creator/text.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/read_file.hpp"
#include "core/util/sha256.hpp"

namespace vz::planning_engine {

namespace fs = std::filesystem;

std::string template_text_hash(std::string_view text) { return util::sha256_hex(text); }

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string without_line_feeds(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\n') out += c;
  return out;
}

// Whether a question drawn from `t` still holds the template's texts: a drawn statement and details
// end with the template's own, and a drawn answer with its answer (line feeds left out), whatever
// values were drawn in front of them.
bool holds_template_text(const models::SingleQuestionDto& q, const template_creator::StyTemplate& t) {
  const std::string answer(template_creator::trim(without_line_feeds(t.answer)));
  return ends_with(q.enonce, t.statement) && ends_with(q.details, t.details) &&
         ends_with(template_creator::trim(q.reponse), answer);
}

// A series without "drawn_from" (written before it existed): the template changed when one of the
// questions drawn from it no longer holds its texts. A file only touched, or rewritten unchanged,
// is no change; a template that cannot be read now is not judged.
bool differs_from_series(const models::QuestionSetJson& set, std::string_view id, const fs::path& path) {
  auto t = template_creator::read_sty_template(path);
  if (!t) return false;
  for (const auto& [key, q] : set.questions)
    if (q.prompt.starts_with("template:") && std::string_view(q.prompt).substr(9) == id && !holds_template_text(q, *t))
      return true;
  return false;
}

}  // namespace

std::string template_bank_name(std::string_view id, const std::optional<fs::path>& templates) {
  auto path = models::resolve_template_path(id, templates);
  fs::path shown = path ? *path : fs::path(std::string(id));
  if (path && templates) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(*templates, ec);
    const fs::path rel = ec ? fs::path() : fs::weakly_canonical(*path, ec).lexically_relative(root);
    if (!ec && !rel.empty() && *rel.begin() != "..") shown = rel;
    else shown = path->filename();
  } else if (shown.is_absolute()) {
    shown = shown.filename();
  }
  if (shown.extension() == ".sty") shown.replace_extension();
  return util::readable_name(shown.generic_string());
}

std::vector<ChangedSession> changed_template_sessions(const fs::path& base, const models::ClassSeries& series,
                                                      const models::SessionDate& first, const models::SessionDate& last,
                                                      const std::optional<fs::path>& templates) {
  std::vector<ChangedSession> out;
  models::MonthFiles files(base);
  for (const auto& f : models::class_session_fills(files, series, first, last)) {
    if (f.fill != models::SeriesFill::Own || !f.set) continue;
    if (models::series_origin(*f.set) != models::SeriesOrigin::Batch) continue;
    ChangedSession changed{f.date, f.ordinal, f.id, f.folder, {}};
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
        differs = differs_from_series(*f.set, id, *path);
      }
      if (differs) changed.templates.push_back(id);
    }
    if (!changed.templates.empty()) out.push_back(std::move(changed));
  }
  return out;
}

}  // namespace vz::planning_engine
