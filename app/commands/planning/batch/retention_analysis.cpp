// The retention analysis of what the class's database holds for a period.
#include <cstdio>

#include "app/commands/planning/batch/batch.hpp"
#include "core/models/planning_scans.hpp"

namespace vz::planning_batch {

namespace pe = planning_engine;

// Measures retention from the sessions recorded in the class database, not from a fresh plan.
// Computing resolves the period, scans its dates, builds the analysis and stores it under the
// class's level, id and period index. Loading uses the same keys to read the stored document back
// without computing anew.
Result<PeriodRetentionAnalysis> compute_retention_analysis(std::string_view generated_base, std::string_view class_id,
                                                           std::uint64_t period_index) {
  auto p = lookup_class_period(generated_base, class_id, period_index);
  if (!p) return std::unexpected(p.error());
  auto start = models::parse_session_date_or_err(p->period.start);
  if (!start) return std::unexpected(start.error());
  auto end = models::parse_session_date_or_err(p->period.end);
  if (!end) return std::unexpected(end.error());
  auto stored = pe::sessions_from_dated_ids(models::scan_class_database(p->base, p->series(), *start, *end));
  auto analysis = pe::build_period_analysis_default(p->class_id, period_index, p->period.label, *start, *end, stored);
  // A failed store is only reported on stderr; the caller still receives the analysis, though a
  // later load cannot count on finding it.
  if (auto r = pe::store_retention_document(p->base, p->cls.level, p->class_id, period_index, analysis); !r)
    std::fputs(("Warning: impossible de créer le dossier analysis: " + r.error() + "\n").c_str(), stderr);
  return analysis;
}

Result<std::optional<PeriodRetentionAnalysis>> load_retention_analysis(std::string_view generated_base,
                                                                       std::string_view class_id,
                                                                       std::uint64_t period_index) {
  // Only the class is looked up, since its level locates the document; the period index is not
  // checked against the progression here.
  auto p = lookup_class(generated_base, class_id);
  if (!p) return std::unexpected(p.error());
  return pe::load_retention_document(p->base, p->cls.level, p->class_id, period_index);
}

}  // namespace vz::planning_batch
