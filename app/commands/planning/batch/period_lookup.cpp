// The class period a batch command works on.
#include "app/commands/planning/batch/batch.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/class_texts.hpp"

namespace vz::planning_batch {

// Turns a base directory, a class id and a zero-based period index into one self-contained record
// of class, progression and period. The class step comes first, and the period step builds on its
// record, adding the progression and then the period. Failures travel back as error text, so a
// caller holding a value has every lookup behind it.
Result<ClassPeriodLookup> lookup_class(std::string_view generated_base, std::string_view class_id) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  auto cfg = models::load_planning_file(*base / "planning.json");
  if (!cfg) return std::unexpected(cfg.error());
  auto it = cfg->classes.find(std::string(class_id));
  if (it == cfg->classes.end()) return std::unexpected(models::missing_class_text(class_id, models::MissingClass::Short));
  ClassPeriodLookup out;
  out.base = std::move(*base);
  // Copied while the iterator still points into the configuration, which is moved away two lines
  // below.
  out.cls = it->second;
  out.class_id = std::string(class_id);
  out.config = std::move(*cfg);
  return out;
}

Result<ClassPeriodLookup> lookup_class_period(std::string_view generated_base, std::string_view class_id,
                                              std::uint64_t period_index) {
  auto out = lookup_class(generated_base, class_id);
  if (!out) return out;
  auto id = models::resolve_progression_id(class_id, out->cls, out->config);
  if (!id) return std::unexpected(id.error());
  if (!out->config.progressions) return std::unexpected(std::string("Aucune configuration de progression"));
  auto it = out->config.progressions->find(*id);
  if (it == out->config.progressions->end()) return std::unexpected("Progression " + *id + " introuvable");
  const auto& periods = it->second.periods;
  // The index is zero-based: with 3 periods, 2 is the last one accepted and 3 gives the error.
  if (period_index >= periods.size())
    return std::unexpected(models::period_not_found_text(period_index, periods.size()));
  out->progression_id = *id;
  out->progression = it->second;
  out->period = periods[static_cast<std::size_t>(period_index)];
  return out;
}

std::string set_class_name(std::string_view class_id, const models::ClassConfig& cls) {
  return models::class_pdf_name(class_id, cls);
}

}  // namespace vz::planning_batch
