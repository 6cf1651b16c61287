// Whether a period's basket of templates fits the class's sessions.
#include <charconv>
#include <cmath>
#include <set>

#include "app/commands/planning/batch/batch.hpp"
#include "core/models/planning_scans.hpp"
#include "core/planning_engine/retention_document.hpp"

namespace vz::planning_batch {

// to_chars writes no terminator and returns the end of the text, so the string is built up to that
// pointer. The locale plays no part: the separator is a point even inside the French messages. 64
// characters are ample for the averages passed here, quotients of 32-bit counts.
std::string one_decimal(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

Result<BasketStats> compute_basket_stats(std::string_view generated_base, std::string_view class_id,
                                         std::uint64_t period_index, std::optional<std::uint32_t> target_views,
                                         std::optional<std::uint64_t> templates_per_session) {
  auto p = lookup_class_period(generated_base, class_id, period_index);
  if (!p) return std::unexpected(p.error());
  auto start = models::parse_session_date_or_err(p->period.start);
  if (!start) return std::unexpected(start.error());
  auto end = models::parse_session_date_or_err(p->period.end);
  if (!end) return std::unexpected(end.error());

  BasketStats s;
  s.num_sessions = static_cast<std::uint32_t>(models::enumerate_class_sessions(p->cls, *start, *end).size());
  s.num_templates = static_cast<std::uint32_t>(p->period.template_ids.size());
  // The questions per session: the call's, else the period's stored engine parameters', else 3.
  std::uint64_t k = (templates_per_session && *templates_per_session != 0) ? *templates_per_session : 0;
  // Zero counts as absent at both levels: a call with 0 takes the stored value, and a stored 0
  // falls through to 3.
  if (k == 0 && p->period.simulation_params) k = p->period.simulation_params->templates_per_session.value_or(0);
  if (k == 0) k = 3;
  s.total_slots = static_cast<std::uint32_t>(k * s.num_sessions);
  const double avg = s.num_templates != 0 ? double(s.total_slots) / double(s.num_templates) : 0.0;
  // Unlike k, a target of 0 given by the call is kept, which is why the next division is guarded.
  s.target_views = target_views.value_or(7);
  // Integer division rounds down: 100 slots at a target of 7 give 14, since 14 templates get 7.1
  // views each and 15 would get 6.7.
  s.max_templates = s.target_views != 0 ? s.total_slots / s.target_views : 0;
  const std::string target = std::to_string(s.target_views);
  // Tested first: the average of an empty basket is 0.0, which would otherwise read as too heavy
  // for a positive target.
  if (s.num_templates == 0) {
    s.status = "empty";
    s.message = "Aucun template assigné à cette période.";
  } else if (avg >= double(s.target_views)) {
    s.status = "ok";
    s.message = "Panier équilibré : " + one_decimal(avg) + " vues/template (objectif : " + target + ").";
  } else {
    s.status = "warning";
    s.message = "Panier trop lourd : " + one_decimal(avg) + " vues/template (objectif : " + target +
                "). Maximum recommande : " + std::to_string(s.max_templates) + " templates.";
  }
  std::set<std::string> themes;
  for (const auto& [id, theme] : models::template_themes(p->period.template_ids, std::nullopt)) themes.insert(theme);
  s.distinct_themes = static_cast<std::uint32_t>(themes.size());
  // A basket with fewer than k templates cannot hold k themes, so it gets no warning: k = 3 with
  // 10 templates on 2 themes warns, k = 5 with 4 templates does not.
  if (s.distinct_themes < k && k <= s.num_templates && k >= 3) {
    const std::string ks = std::to_string(k);
    s.theme_warning = "Le panier ne contient que " + std::to_string(s.distinct_themes) +
                      " thème(s) distinct(s). Au moins " + ks +
                      " thèmes différents sont recommandés pour éviter les répétitions dans chaque série de " + ks + ".";
  }
  // Rounded only after the status is chosen: 174 slots for 25 templates average 6.96, a warning at
  // a target of 7 although the field holds 7.0.
  s.avg_views = std::round(avg * 10.0) / 10.0;
  return s;
}

// ordered_json keeps insertion order, so the key order is the order of these statements; a new
// field goes in at its sorted place.
std::string compact_text(const BasketStats& s) {
  nlohmann::ordered_json j;
  j["avg_views"] = s.avg_views;
  j["distinct_themes"] = s.distinct_themes;
  j["max_templates"] = s.max_templates;
  j["message"] = s.message;
  j["num_sessions"] = s.num_sessions;
  j["num_templates"] = s.num_templates;
  j["status"] = s.status;
  j["target_views"] = s.target_views;
  j["theme_warning"] = s.theme_warning ? nlohmann::ordered_json(*s.theme_warning) : nlohmann::ordered_json(nullptr);
  j["total_slots"] = s.total_slots;
  // Floats in the shortest form that reads back, whole values with ".0" (6.0, 7.2).
  return planning_engine::retention_json_text(j, 0);
}

}  // namespace vz::planning_batch
