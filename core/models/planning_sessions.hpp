#pragma once
// The session rules of the planning, shared by the planning commands, the planning engine, the
// question store and publication: session dates, the dated sessions of a class from its weekly
// slots, numbering of the sessions of one date, series stems, the progression of a class and the
// check of a generated base folder.
//
//   auto first = vz::models::parse_session_date("01_09_2025");                  // optional date
//   auto sessions = vz::models::enumerate_class_sessions(cls, *first, *last);    // by date, then slot order
//   auto numbered = vz::models::number_sessions_by_date(sessions);               // (date, 1..n)
//   vz::models::session_file_stem("15_09_2025", "6eme", 2);                      // "ZR2_15_09_2025_6eme"
//   auto prog = vz::models::resolve_progression_id("5B", cls, cfg);              // own, else via a reuse rule
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/naming.hpp"  // parse_session_number: the number of a series identifier
#include "core/models/planning.hpp"
#include "core/util/civil_date.hpp"

namespace vz::models {

using SessionDate = util::CalendarDate;

// "DD_MM_YYYY" read by the program's one date parser (day and month unsigned with an optional "+",
// the year signed; a two-digit year means 20YY); nothing when it is not a calendar date.
std::optional<SessionDate> parse_session_date(std::string_view text);
// Error: "Date invalide '<text>' : format attendu DD_MM_YYYY (ex: 15_09_2025)".
std::expected<SessionDate, std::string> parse_session_date_or_err(std::string_view text);
// Two-digit day and month, the year in plain decimal: 01_09_2025.
std::string format_session_date(const SessionDate& d);

// The weekday (0 = Monday ... 5 = Saturday) a slot's day text names: lun/lundi ... sam/samedi after
// lower-casing; nothing for any other text (Sunday included).
std::optional<unsigned> weekday_of_day_text(std::string_view day);

// Why a reuse rule can never serve a date, or nothing when it can: a session of the target reuses the
// source's series of the same date, so a rule from one weekday of the target to another weekday of
// the source, or to a day the source has no slot on, never fills a session.
//   "Ne sert jamais : le vendredi de 6e B ne peut reprendre que la série de 6e A du même jour"
//   "Ne sert jamais : 6e A n'a pas cours le vendredi"
std::optional<std::string> reuse_rule_idle_reason(const PlanningConfig& cfg, const ReuseRule& rule);
inline bool reuse_rule_serves(const PlanningConfig& cfg, const ReuseRule& rule) {
  return !reuse_rule_idle_reason(cfg, rule).has_value();
}
// The rule takes a session of one weekday from another weekday of the source: it never serves,
// whatever the schedules say. (A rule naming a slot a schedule lacks is read and kept as written.)
bool reuse_rule_crosses_days(const ReuseRule& rule);

struct ClassSession {
  std::string day;  // the slot's day text as stored
  SessionDate date;
  std::uint8_t slot = 0;
  bool operator==(const ClassSession&) const = default;
};

// The longest range that is enumerated: a range reaching further is cut after this many days from
// its first date, so that an absurd validity cannot make a call run for hours.
inline constexpr long long kMaxSessionRangeDays = 10 * 366;

// Every date from `first` to `last`, both included, in order, and on each every slot of the schedule
// (in list order) whose day names that date's weekday, whatever the calendar says of the day. For the
// readers of stored series only: a series stored on a day that is now off stays reachable.
std::vector<ClassSession> enumerate_class_slots(const ClassConfig& cls, const SessionDate& first,
                                                const SessionDate& last);

// The sessions of a class from `first` to `last`, both included: the slots of enumerate_class_slots
// on the days with classes in every zone (is_school_day without a zone: no public holiday, no day
// the ministry gives off). Empty when first > last. For bounds that already follow the class's
// zone (a progression period); over a validity, enumerate_class_days.
std::vector<ClassSession> enumerate_class_sessions(const ClassConfig& cls, const SessionDate& first,
                                                   const SessionDate& last);

// The zone whose calendar a class's sessions follow: the zone of its progression (its own, else the
// one a reuse rule lends it: resolve_progression_id), else the planning's older top-level zone, else
// `settings_zone` (the zone of the settings, "Paramètres"). An empty zone passes to the next.
std::string class_school_zone(const PlanningConfig& cfg, std::string_view class_id, const ClassConfig& cls,
                              std::string_view settings_zone);

// The class days: the slots of enumerate_class_slots on the days `is_school_day` gives for the
// class's zone (class_school_zone), so that no holiday of the zone, summer included, counts. A class
// without a progression follows the settings' zone. Every view and count over a class's validity
// asks this.
std::vector<ClassSession> enumerate_class_days(const PlanningConfig& cfg, std::string_view class_id,
                                               const ClassConfig& cls, const SessionDate& first,
                                               const SessionDate& last, std::string_view settings_zone);

// For each session, in order: its date and 1 + the number of earlier sessions of the same date.
std::vector<std::pair<SessionDate, std::uint32_t>> number_sessions_by_date(const std::vector<ClassSession>& sessions);

// "ZR" (n 0 or 1) or "ZR<n>", then "_" + date, then "_" + suffix when a suffix is given.
std::string session_file_stem(std::string_view date, const std::optional<std::string>& suffix, std::uint32_t n);

// The class's own progression_id; else the progression_id of the source class of the first reuse
// rule targeting it whose source class has one (logged); else
// "Aucune progression configurée pour <label> (ni directe, ni via reuse_rules)", the class named
// by its planning label (its id when it has none).
std::expected<std::string, std::string> resolve_progression_id(std::string_view class_id, const ClassConfig& cls,
                                                               const PlanningConfig& cfg);

// The generatedBase argument of a planning command through the path check; error
// "Chemin invalide '<text>' : <reason>" (generated_base_refusal).
std::expected<std::filesystem::path, std::string> resolve_generated_base(std::string_view text);
// "Chemin invalide '" + the text as received + "' : " + the reason the check gave.
std::string generated_base_refusal(std::string_view text, std::string_view reason);

// Months from the month of `first` to the month of `last` (year, month), bounded like the sessions.
std::vector<std::pair<int, unsigned>> months_between(const SessionDate& first, const SessionDate& last);

}  // namespace vz::models
