// The session rules of the planning.
#include "core/models/planning_sessions.hpp"

#include <charconv>
#include <map>

#include "core/models/class_label.hpp"
#include "core/models/school_calendar.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/log_targets.hpp"

namespace vz::models {

std::optional<SessionDate> parse_session_date(std::string_view text) {
  auto d = util::parse_dd_mm_yyyy(text);
  if (!d) return std::nullopt;
  return *d;
}

std::expected<SessionDate, std::string> parse_session_date_or_err(std::string_view text) {
  return util::parse_dd_mm_yyyy(text);
}

std::string format_session_date(const SessionDate& d) {
  std::string out;
  char buf[16];
  // Pads only below 10, so 5 gives "05" and 12 stays "12". Day, month and year overwrite the same
  // buf in turn; to_chars writes no terminator, so the text is taken up to r.ptr.
  auto two = [&](unsigned v) {
    if (v < 10) out += '0';
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  };
  two(d.day);
  out += '_';
  two(d.month);
  out += '_';
  auto r = std::to_chars(buf, buf + sizeof buf, d.year);
  out.append(buf, r.ptr);
  return out;
}

std::optional<unsigned> weekday_of_day_text(std::string_view day) {
  // Lower-casing: only ASCII letters can turn into the letters of the table (no other character
  // lower-cases to a plain a-z letter that these names use), so ASCII folding decides the match.
  std::string lower;
  lower.reserve(day.size());
  for (char c : day) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // The position in this table is the weekday number returned, so the rows must stay in order from
  // Monday. Nothing is trimmed: "Lundi" gives 0, while "lundi " with a trailing space matches no
  // row.
  static const std::pair<std::string_view, std::string_view> kDays[] = {
      {"lun", "lundi"}, {"mar", "mardi"}, {"mer", "mercredi"}, {"jeu", "jeudi"}, {"ven", "vendredi"}, {"sam", "samedi"}};
  for (unsigned k = 0; k < 6; ++k)
    if (lower == kDays[k].first || lower == kDays[k].second) return k;
  return std::nullopt;
}

bool reuse_rule_crosses_days(const ReuseRule& rule) {
  const auto target_day = weekday_of_day_text(rule.target_day);
  const auto source_day = weekday_of_day_text(rule.source_day);
  return target_day && source_day && *target_day != *source_day;
}

// Tests the rule's own day texts first, then the schedules, and returns the first reason met. The
// order matters: both days must be known before they are dereferenced or used as an index into
// kNames.
std::optional<std::string> reuse_rule_idle_reason(const PlanningConfig& cfg, const ReuseRule& rule) {
  static const char* kNames[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  const auto target_day = weekday_of_day_text(rule.target_day);
  const auto source_day = weekday_of_day_text(rule.source_day);
  const std::string target = class_label(cfg, rule.target_class), source = class_label(cfg, rule.source_class);
  if (!target_day) return "Ne sert jamais : « " + rule.target_day + " » n'est pas un jour de classe";
  if (!source_day) return "Ne sert jamais : « " + rule.source_day + " » n'est pas un jour de classe";
  if (*target_day != *source_day)
    return std::string("Ne sert jamais : le ") + kNames[*target_day] + " de " + target +
           " ne peut reprendre que la série de " + source + " du même jour, pas celle du " + kNames[*source_day];
  // Runs only once the two days were found equal, so target_day serves for the source class too.
  // Without a slot, any slot of that day is enough; with one, a class that has only C1 on Friday
  // does not satisfy a rule naming C2.
  auto has_day = [&](std::string_view id, std::optional<std::uint8_t> slot) {
    auto it = cfg.classes.find(std::string(id));
    if (it == cfg.classes.end()) return true;  // an unknown class is the editing's to refuse
    for (const auto& s : it->second.schedule)
      if (weekday_of_day_text(s.day) == target_day && (!slot || s.slot == *slot)) return true;
    return false;
  };
  if (!has_day(rule.target_class, rule.target_slot))
    return std::string("Ne sert jamais : ") + target + " n'a pas de créneau C" + std::to_string(rule.target_slot) +
           " le " + kNames[*target_day];
  if (!has_day(rule.source_class, std::nullopt))
    return std::string("Ne sert jamais : ") + source + " n'a pas cours le " + kNames[*source_day];
  return std::nullopt;
}

namespace {

// The slots of the schedule on the dates from first to last (bounded) that `keep` lets through.
template <class Keep>
std::vector<ClassSession> slots_on(const ClassConfig& cls, const SessionDate& first, const SessionDate& last,
                                   Keep keep) {
  std::vector<ClassSession> out;
  const long long a = util::days_from_civil(first);
  long long b = util::days_from_civil(last);
  if (b < a) return out;
  // The first date counts toward the limit: with a = 0 and 3660 days allowed, b becomes 3659, so
  // exactly 3660 dates are walked.
  if (b - a >= kMaxSessionRangeDays) b = a + kMaxSessionRangeDays - 1;
  // Holds one entry per slot, at the same position as in cls.schedule, so the texts are not parsed
  // again for each date. A slot whose day is unreadable stays as an empty entry to keep the
  // indexes aligned.
  std::vector<std::optional<unsigned>> slot_days;
  for (const auto& s : cls.schedule) slot_days.push_back(weekday_of_day_text(s.day));
  bool any = false;
  for (const auto& d : slot_days) any = any || d.has_value();
  if (!any) return out;
  for (long long z = a; z <= b; ++z) {
    const SessionDate date = util::civil_from_days(z);
    const unsigned wd = util::weekday(date);
    // keep is asked at most once per date, and only when a slot falls on it. With slots Monday C1,
    // Thursday C2 and Monday C3, a kept Monday yields C1 then C3 after a single call.
    bool tested = false, kept = false;
    for (std::size_t k = 0; k < cls.schedule.size(); ++k) {
      if (!slot_days[k] || *slot_days[k] != wd) continue;
      if (!tested) {
        kept = keep(date);
        tested = true;
      }
      if (kept) out.push_back(ClassSession{cls.schedule[k].day, date, cls.schedule[k].slot});
    }
  }
  return out;
}

}  // namespace

std::vector<ClassSession> enumerate_class_slots(const ClassConfig& cls, const SessionDate& first,
                                                const SessionDate& last) {
  return slots_on(cls, first, last, [](const SessionDate&) { return true; });
}

std::vector<ClassSession> enumerate_class_sessions(const ClassConfig& cls, const SessionDate& first,
                                                   const SessionDate& last) {
  return slots_on(cls, first, last, [](const SessionDate& d) { return is_school_day(d, {}); });
}

std::string class_school_zone(const PlanningConfig& cfg, std::string_view class_id, const ClassConfig& cls,
                              std::string_view settings_zone) {
  if (cfg.progressions) {
    // A failed resolution is no error here: its message is dropped and the zone falls back to the
    // planning's, as it does when the id is not among the progressions or its zone is empty.
    if (auto id = resolve_progression_id(class_id, cls, cfg)) {
      if (auto it = cfg.progressions->find(*id); it != cfg.progressions->end() && !it->second.zone.empty())
        return it->second.zone;
    }
  }
  if (cfg.zone && !cfg.zone->empty()) return *cfg.zone;
  return std::string(settings_zone);
}

std::vector<ClassSession> enumerate_class_days(const PlanningConfig& cfg, std::string_view class_id,
                                               const ClassConfig& cls, const SessionDate& first,
                                               const SessionDate& last, std::string_view settings_zone) {
  const std::string zone = class_school_zone(cfg, class_id, cls, settings_zone);
  return slots_on(cls, first, last, [&](const SessionDate& d) { return is_school_day(d, zone); });
}

std::vector<std::pair<SessionDate, std::uint32_t>> number_sessions_by_date(const std::vector<ClassSession>& sessions) {
  std::vector<std::pair<SessionDate, std::uint32_t>> out;
  std::map<long long, std::uint32_t> seen;
  // A new map entry starts at 0, so the first session of a date gets 1. Sessions on 15/09, 15/09
  // and 16/09 get 1, 2 and 1; sessions of one date need not be adjacent.
  for (const auto& s : sessions) out.emplace_back(s.date, ++seen[util::days_from_civil(s.date)]);
  return out;
}

std::string session_file_stem(std::string_view date, const std::optional<std::string>& suffix, std::uint32_t n) {
  std::string out = "ZR";
  if (n >= 2) out += std::to_string(n);
  out += '_';
  out += date;
  if (suffix) {
    out += '_';
    out += *suffix;
  }
  return out;
}

std::expected<std::string, std::string> resolve_progression_id(std::string_view class_id, const ClassConfig& cls,
                                                               const PlanningConfig& cfg) {
  // The id is returned without being looked up in cfg.progressions, so a caller must handle an id
  // that is not there, as class_school_zone does.
  if (cls.progression_id) return *cls.progression_id;
  for (const auto& rule : cfg.reuse_rules) {
    if (rule.target_class != class_id) continue;
    auto it = cfg.classes.find(rule.source_class);
    // Only the source's own progression_id counts, its reuse rules are not followed: if A reuses B
    // and B reuses C, A gets nothing from C through B. Two classes reusing each other therefore
    // cannot loop. The search then goes on to the next rule.
    if (it == cfg.classes.end() || !it->second.progression_id) continue;
    util::logger(log_target::kPlanningRecords)
        ->info("Classe {} utilise la progression de {} via reuse_rule", class_id, rule.source_class);
    return *it->second.progression_id;
  }
  // A person reads this (the planning's and the batches' messages): the class by its label.
  return std::unexpected("Aucune progression configurée pour " + class_label(cfg, class_id) +
                         " (ni directe, ni via reuse_rules)");
}

std::expected<std::filesystem::path, std::string> resolve_generated_base(std::string_view text) {
  auto p = util::validate_path_string(text);
  if (!p) return std::unexpected(generated_base_refusal(text, p.error()));
  return *p;
}

std::string generated_base_refusal(std::string_view text, std::string_view reason) {
  return "Chemin invalide '" + std::string(text) + "' : " + std::string(reason);
}

std::vector<std::pair<int, unsigned>> months_between(const SessionDate& first, const SessionDate& last) {
  std::vector<std::pair<int, unsigned>> out;
  // Months are numbered in one running count: September 2025 is 2025 * 12 + 8 = 24308 and February
  // 2026 is 24313, which gives six months, both ends included.
  long long a = static_cast<long long>(first.year) * 12 + (first.month - 1);
  long long b = static_cast<long long>(last.year) * 12 + (last.month - 1);
  if (b < a) return out;
  // This makes 3660 / 28 + 1 = 131 months. The longest session range is little more than ten
  // years, so the cap drops no month it reaches.
  const long long cap = kMaxSessionRangeDays / 28 + 1;
  if (b - a >= cap) b = a + cap - 1;
  for (long long m = a; m <= b; ++m) {
    // Integer division rounds toward zero, so a negative count needs the shifted form: m = -1
    // gives y = -1 and month 12, where m / 12 would give year 0 and month 0.
    long long y = m >= 0 ? m / 12 : (m - 11) / 12;
    out.emplace_back(static_cast<int>(y), static_cast<unsigned>(m - y * 12 + 1));
  }
  return out;
}

}  // namespace vz::models
