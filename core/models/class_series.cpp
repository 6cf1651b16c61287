// Where the series of a class of the planning lie.
#include "core/models/class_series.hpp"

#include <algorithm>

#include "core/models/month_files.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/levels.hpp"

namespace vz::models {

namespace {
void add_folder(std::vector<std::string>& folders, std::string_view name) {
  if (!is_folder_name(name)) return;
  // Another level's folder holds that level's series, never a class's own.
  if (!folders.empty() && std::find(util::kLevels.begin(), util::kLevels.end(), name) != util::kLevels.end()) return;
  if (std::find(folders.begin(), folders.end(), name) == folders.end()) folders.emplace_back(name);
}
}  // namespace

std::optional<std::string> class_home_folder(const ClassConfig& cls) {
  if (!is_folder_name(cls.level)) return std::nullopt;
  return cls.level;
}

SeriesPlace class_place(std::string_view class_id, const ClassConfig& cls) {
  SeriesPlace p;
  add_folder(p.folders, cls.level);
  if (cls.subfolder) add_folder(p.folders, *cls.subfolder);
  add_folder(p.folders, class_id);
  p.owner = ClassSets::of(class_id, cls);
  p.pdf_name = class_pdf_name(class_id, cls);
  p.level = cls.level;
  return p;
}

SeriesPlace source_place(const PlanningConfig& cfg, std::string_view class_id) {
  if (auto it = cfg.classes.find(std::string(class_id)); it != cfg.classes.end())
    return class_place(class_id, it->second);
  SeriesPlace p;
  add_folder(p.folders, class_id);
  p.owner = ClassSets::named(class_id, class_id);
  p.pdf_name = std::string(class_id);
  p.level = std::string(class_id);
  return p;
}

void FirstCopies::next_folder() {
  if (earlier_.empty()) earlier_.swap(current_);
  else earlier_.merge(current_);
  current_.clear();
}

bool FirstCopies::keep(std::string_view id) {
  if (earlier_.contains(id)) return false;
  current_.insert(id);
  return true;
}

const ClassSeries::Reuse* ClassSeries::rule_for(std::string_view day, std::uint8_t slot) const {
  for (const auto& r : reuse)
    if (r.rule.target_day == day && r.rule.target_slot == slot) return &r;
  return nullptr;
}

ClassSeries class_series(const PlanningConfig& cfg, std::string_view class_id, const ClassConfig& cls) {
  ClassSeries s;
  s.class_id = std::string(class_id);
  s.cls = cls;
  s.own = class_place(class_id, cls);
  for (const auto& r : cfg.reuse_rules) {
    if (r.target_class != class_id) continue;
    s.reuse.push_back({r, source_place(cfg, r.source_class)});
  }
  return s;
}

ClassSeries named_class_series(std::string_view name, std::vector<std::string> folders) {
  ClassSeries s;
  s.class_id = std::string(name);
  for (const auto& f : folders)
    if (is_folder_name(f) && std::find(s.own.folders.begin(), s.own.folders.end(), f) == s.own.folders.end())
      s.own.folders.push_back(f);
  s.own.owner = ClassSets::named(name, name);
  s.own.pdf_name = std::string(name);
  return s;
}

namespace {
// The place of a session among the class's sessions of its date, as the batch numbers them: the
// slots of that weekday in schedule order, the first "ZR_", the next "ZR2_", "ZR3_"... `ordinal` 0:
// the answer is for the date as a whole (no slot of the class is that session).
struct SessionRank {
  std::uint32_t ordinal = 0;
  std::uint32_t count = 0;
};

SessionRank session_rank(const ClassConfig& cls, const SessionDate& date, std::string_view day, std::uint8_t slot) {
  const auto slots = enumerate_class_slots(cls, date, date);
  SessionRank r{0, static_cast<std::uint32_t>(slots.size())};
  for (std::size_t k = 0; k < slots.size(); ++k)
    if (slots[k].day == day && slots[k].slot == slot) {
      r.ordinal = static_cast<std::uint32_t>(k + 1);
      break;
    }
  return r;
}

// The session a series of the date is numbered for ("ZR_" is the first).
std::uint32_t series_session(std::string_view id) { return std::max<std::uint32_t>(1, parse_session_number(id)); }

// Whether a series of the class's date is numbered for this session: on a date with one session
// every series of the date is.
bool of_session(const SessionRank& rank, std::string_view id) {
  return rank.count <= 1 || rank.ordinal == 0 || series_session(id) == rank.ordinal;
}

// The class's own batch-made series set aside for a reuse rule's source on a session of its date.
std::vector<std::string> batch_set_aside(MonthFiles& files, const MonthFiles::DatedSeries& own,
                                         const ClassSeries::Reuse& rule, const SessionDate& date,
                                         const SessionRank& rank) {
  std::vector<std::string> batch;
  for (const auto& [id, s] : own.sets)
    if (of_session(rank, id) && series_origin(*s) == SeriesOrigin::Batch) batch.push_back(id);
  if (batch.empty() || !files.dated_series(rule.source, date)) return {};
  return batch;
}

// What fills the session of `date` given the rule that names its day and slot (null: none).
SessionSeries resolve(MonthFiles& files, const ClassSeries& series, const SessionDate& date,
                      const ClassSeries::Reuse* rule, const SessionRank& rank, std::string_view written,
                      SessionLook look) {
  SessionSeries out;
  const bool with_pdf = look == SessionLook::WithPdf;
  out.rule = rule;
  const auto own = files.dated_series(series.own, date);
  // The class's own series of the date another session of it sets aside: never this session's.
  std::vector<std::string> others_aside;
  if (own && rank.count > 1 && rank.ordinal > 0) {
    const auto slots = enumerate_class_slots(series.cls, date, date);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (k + 1 == rank.ordinal) continue;
      if (const auto* other = series.rule_for(slots[k].day, slots[k].slot)) {
        const SessionRank at{static_cast<std::uint32_t>(k + 1), rank.count};
        for (auto& id : batch_set_aside(files, *own, *other, date, at)) others_aside.push_back(std::move(id));
      }
    }
  }
  // `skip`: series of the place left out of the answer (the class's own batch-made ones set aside).
  // Of the class's own series, the one numbered as the session is its series; a date with fewer
  // series than sessions (one series for two hours, as older versions stored them) gives its
  // series to each session.
  auto take = [&](const SeriesPlace& place, SeriesFill fill, const std::vector<std::string>& skip) {
    auto found = fill == SeriesFill::Own ? own : files.dated_series(place, date);
    if (!found) return false;
    std::vector<std::string> ids;
    std::string chosen;
    const QuestionSetJson* set = nullptr;
    auto gather = [&](bool numbered_only) {
      for (const auto& [id, s] : found->sets) {
        if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
        if (fill == SeriesFill::Own) {
          if (numbered_only && !of_session(rank, id)) continue;
          if (std::find(others_aside.begin(), others_aside.end(), id) != others_aside.end()) continue;
        }
        ids.push_back(id);
        // "ZR_" (the session's first series) before "ZR2_", "ZR3_", ...
        if (!set || (id.starts_with("ZR_") && !chosen.starts_with("ZR_"))) {
          chosen = id;
          set = s;
        }
      }
    };
    gather(fill == SeriesFill::Own);
    if (!set && fill == SeriesFill::Own) gather(false);
    if (!set) return false;
    out.fill = fill;
    out.place = &place;
    out.folder = std::move(found->folder);
    out.ids = std::move(ids);
    out.id = std::move(chosen);
    out.set = set;
    if (with_pdf) {
      // A further session's own series has its own PDF, named after it; else the date's PDF, never
      // one compiled from a series another session sets aside.
      if (fill == SeriesFill::Own && rank.count > 1 && rank.ordinal > 1 && series_session(out.id) == rank.ordinal)
        out.pdf = files.stem_pdf(place, date, out.id);
      if (!out.pdf) out.pdf = files.session_pdf(place, date, written);
      if (out.pdf && fill == SeriesFill::Own) {
        std::string stem = out.pdf->stem().string();
        if (stem.ends_with("_partage")) stem.resize(stem.size() - 8);
        if (std::find(others_aside.begin(), others_aside.end(), stem) != others_aside.end()) out.pdf.reset();
      }
      out.pdf_outdated = out.pdf && out.set && pdf_outdated(*out.pdf, *out.set);
    }
    return true;
  };
  // The class's own series numbered beyond its sessions of that date serve none of them.
  auto note_extra = [&] {
    if (!own) return;
    for (const auto& [id, s] : own->sets)
      if (series_session(id) > std::max<std::uint32_t>(1, rank.count) &&
          !(out.fill == SeriesFill::Own && id == out.id) &&
          std::find(out.set_aside.begin(), out.set_aside.end(), id) == out.set_aside.end())
        out.extra.push_back(id);
  };
  // On a slot the rule serves, the class's own series of that session wins only when written in the
  // generator: its batch-made ones are set aside (a forced run of an older version wrote them there).
  // Another session of the date keeps its own series.
  if (rule && own) {
    auto batch = batch_set_aside(files, *own, *rule, date, rank);
    if (!batch.empty()) {
      out.set_aside_folder = own->folder;
      out.set_aside = batch;
      bool written_by_hand = false;
      for (const auto& [id, s] : own->sets)
        written_by_hand = written_by_hand || (of_session(rank, id) && series_origin(*s) != SeriesOrigin::Batch);
      if (!written_by_hand || !take(series.own, SeriesFill::Own, batch)) take(rule->source, SeriesFill::Reused, {});
      note_extra();
      return out;
    }
  }
  if (take(series.own, SeriesFill::Own, {})) {
    note_extra();
    return out;
  }
  note_extra();
  if (rule && take(rule->source, SeriesFill::Reused, {})) return out;
  if (with_pdf) out.pdf = files.session_pdf(series.own, date, written);
  return out;
}
}  // namespace

SessionSeries session_series(MonthFiles& files, const ClassSeries& series, const ClassSession& session,
                             SessionLook look) {
  return resolve(files, series, session.date, series.rule_for(session.day, session.slot),
                 session_rank(series.cls, session.date, session.day, session.slot), {}, look);
}

SessionSeries date_series(MonthFiles& files, const ClassSeries& series, const SessionDate& date,
                          std::string_view written) {
  std::optional<SessionSeries> first;
  for (const auto& session : enumerate_class_slots(series.cls, date, date)) {
    auto found = resolve(files, series, date, series.rule_for(session.day, session.slot),
                         session_rank(series.cls, date, session.day, session.slot), written, SessionLook::WithPdf);
    if (found.fill != SeriesFill::Missing) return found;
    if (!first) first = std::move(found);
  }
  if (first) return std::move(*first);
  return resolve(files, series, date, nullptr, {}, written, SessionLook::WithPdf);
}

SetRefs class_set_refs(MonthFiles& files, const ClassSeries& series, const SessionDate& first,
                       const SessionDate& last) {
  SetRefs out = files.place_set_refs(series.own, first, last);
  if (series.reuse.empty()) return out;
  for (const auto& session : enumerate_class_slots(series.cls, first, last)) {
    const auto found = session_series(files, series, session, SessionLook::Series);
    for (const auto& id : found.set_aside) out.erase(id);
    if (found.fill != SeriesFill::Reused) continue;
    const MonthlyDatabase* db = files.month(found.folder, session.date.year, session.date.month);
    for (const auto& id : found.ids)
      if (auto it = db->find(id); it != db->end()) out.insert_or_assign(id, &it->second);
  }
  return out;
}

std::vector<NumberedFill> class_session_fills(MonthFiles& files, const ClassSeries& series, const SessionDate& first,
                                              const SessionDate& last) {
  std::vector<NumberedFill> out;
  const auto sessions = enumerate_class_sessions(series.cls, first, last);
  const auto numbered = number_sessions_by_date(sessions);
  out.reserve(sessions.size());
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    NumberedFill entry;
    entry.date = numbered[k].first;
    entry.ordinal = numbered[k].second;
    const std::string prefix = session_file_stem(format_session_date(entry.date), std::nullopt, entry.ordinal);
    for (const auto& folder : series.own.folders) {
      const MonthlyDatabase* db = files.month(folder, entry.date.year, entry.date.month);
      if (!db) continue;
      for (const auto& [id, set] : *db)
        if (id.starts_with(prefix) && is_filled_series(set) && series.own.owner.holds(id, set)) {
          entry.fill = SeriesFill::Own;
          entry.id = id;
          entry.folder = folder;
          entry.set = &set;
          break;
        }
      if (entry.set) break;
    }
    // A session its reuse rule fills from the source's series is the source's: not the class's to
    // write, even beside another series of the class on that day (a second session of the date).
    // A batch-made series on a slot the rule serves is set aside: the session is the source's.
    if (entry.set && series_origin(*entry.set) == SeriesOrigin::Batch) {
      if (const auto* rule = series.rule_for(sessions[k].day, sessions[k].slot);
          rule && files.is_session_generated(rule->source, entry.date)) {
        entry.id.clear();
        entry.folder.clear();
        entry.set = nullptr;
        entry.fill = SeriesFill::Missing;
      }
    }
    if (!entry.set) {
      const SessionSeries found = session_series(files, series, sessions[k], SessionLook::Series);
      if (found.fill == SeriesFill::Own && found.set && !found.set_aside.empty()) {
        // The series written in the generator beside the set-aside ones.
        entry.fill = SeriesFill::Own;
        entry.id = found.id;
        entry.folder = found.folder;
        entry.set = found.set;
      } else if (found.rule &&
          (found.fill == SeriesFill::Reused || files.is_session_generated(found.rule->source, entry.date))) {
        entry.fill = SeriesFill::Reused;
        entry.rule = found.rule;
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vz::models
