#pragma once
// The planning engine in one include: assignment of a period's templates to a class's sessions,
// the forgetting model, the retention analysis and its stored document. Pure computation apart from
// the document functions (which read and write one file) and computed_at (which reads the clock).
//
// The road of a progression batch (the commands own the planning lookups and the database writes):
//
//   using namespace vz::planning_engine;
//   // 1. The period: its template list, its session dates (core/models/planning_sessions.hpp).
//   std::vector<Date> dates;                       // enumerate_class_sessions(cls, start, end) dates
//   // 2. What the class saw before: the stored sessions of the earlier periods.
//   TemplateHistory history = latest_showings(sessions_from_dated_ids(
//       vz::models::scan_class_database(base, cls.level, first_day_ever, start - 1 day)));
//   // 3. Themes: vz::models::template_themes(period.template_ids, templates_folder).
//   // 4. The assignment (reproducible: same inputs, same result on every machine).
//   auto plan = plan_period_sessions(class_id, period_index, period.template_ids, history, dates,
//                                    themes, params);
//   // 5. The analysis of what was planned (simulation) or stored (generation, recomputation).
//   auto analysis = build_period_analysis(class_id, period_index, period.label, start, end, plan,
//                                         themes, params);
//   auto stored = build_period_analysis_default(class_id, period_index, period.label, start, end,
//       sessions_from_dated_ids(vz::models::scan_class_database(base, cls.level, start, end)));
//   // 6. Kept per class and period: <base>/<level>/analysis/retention_<class>_period_<index>.json
//   store_retention_document(base, cls.level, class_id, period_index, analysis);
//   // Answers: to_ordered_json(analysis) (front end, declaration order), to_json_value(analysis)
//   // (WebSocket, sorted keys), retention_compact_text(analysis) (exact number forms as text).
//
// Details, exact behaviour and errors: assignment.hpp, model.hpp, random.hpp, retention.hpp,
// retention_document.hpp.
#include "core/planning_engine/assignment.hpp"
#include "core/planning_engine/model.hpp"
#include "core/planning_engine/random.hpp"
#include "core/planning_engine/retention.hpp"
#include "core/planning_engine/retention_document.hpp"
