// Reading and editing planning.json: whole document, classes, reuse rules, progressions.
#include <algorithm>

#include "app/commands/planning/planning.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "core/models/class_label.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/util/path_check.hpp"
#include "core/models/class_texts.hpp"

namespace vz::planning {

namespace fs = std::filesystem;
using models::PlanningConfig;

namespace {

// Each operation below starts here, so a base that cannot be resolved is reported before any
// planning is read or changed.
Result<fs::path> planning_file(std::string_view generated_base) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  return models::planning_path(*base);
}

// A name that the class folders and file names are made of: refused when it holds a separator or "..".
bool refused_name(std::string_view name) { return !name.empty() && !models::is_folder_name(name); }

}  // namespace

// The file is parsed into the typed configuration and written back out as JSON, so the caller
// receives the model's form of the planning rather than the raw text.
Result<nlohmann::json> load_planning_config(std::string_view generated_base) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  auto cfg = models::load_planning_file(*file);
  if (!cfg) return std::unexpected(cfg.error());
  return models::planning_config_to_value(*cfg);
}

// Replaces the whole planning with the given document. The other edits in this namespace change
// one part of the stored planning through update_planning_file, while here whatever the document
// leaves out is not merged back from disk.
Result<void> save_planning_config(std::string_view generated_base, const nlohmann::json& config) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  auto cfg = models::planning_config_from_value(config);
  if (!cfg) return std::unexpected("Configuration invalide : " + cfg.error());
  // Every class is checked before the save, so one bad identifier or level refuses the whole
  // document. An empty name passes this test, as refused_name rejects only non-empty ones.
  for (const auto& [id, cls] : cfg->classes)
    if (refused_name(id) || refused_name(cls.level))
      return std::unexpected("Configuration invalide : " + std::string(util::kTraversalError));
  return models::save_planning_file(*cfg, *file);
}

// Adds or replaces one class. The checks that need only the arguments run first, and those that
// depend on the stored classes run inside the update, against the configuration being edited.
Result<void> upsert_planning_class(std::string_view generated_base, std::string_view class_id,
                                   const models::ClassConfigDto& dto, bool create) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  // The dates are parsed only to refuse bad text. The parsed values are dropped, and the class is
  // built from the dto itself.
  if (auto d = models::parse_session_date_or_err(dto.validity.start); !d) return std::unexpected(d.error());
  if (auto d = models::parse_session_date_or_err(dto.validity.end); !d) return std::unexpected(d.error());
  // The identifier names the class's series and files: the class-name rule of every save and compile.
  if (!class_id.empty())
    if (auto ok = util::check_class_name(class_id); !ok) return std::unexpected(ok.error());
  if (refused_name(class_id) || refused_name(dto.level)) return std::unexpected(std::string(util::kTraversalError));
  return models::update_planning_file(*file, [&](PlanningConfig& cfg) -> Result<void> {
    models::ClassConfig cls = models::class_config_from_dto(dto);
    // Looked up before the insertion, because both the duplicate test and the progression link
    // below need the class as it was stored.
    auto old = cfg.classes.find(std::string(class_id));
    // A new class never replaces one of the same identifier: that one is changed through "Modifier".
    if (create && old != cfg.classes.end())
      return std::unexpected("La classe '" + std::string(class_id) +
                             "' existe déjà : choisissez un autre identifiant, ou modifiez-la avec Modifier");
    // A dto without a progression keeps the stored link, so editing a label or schedule does not
    // detach the class from its progression. It follows that this call cannot clear the link, only
    // replace it.
    if (!cls.progression_id && old != cfg.classes.end() && old->second.progression_id)
      cls.progression_id = old->second.progression_id;
    cfg.classes.insert_or_assign(std::string(class_id), std::move(cls));
    return {};
  });
}

// Removes the class and the reuse rules that mention it in a single update. Series and PDF files
// are not touched, and progressions stay in the planning.
Result<void> remove_planning_class(std::string_view generated_base, std::string_view class_id) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  return models::update_planning_file(*file, [&](PlanningConfig& cfg) -> Result<void> {
    // Erasing also serves as the existence test: a result of 0 means the identifier is unknown,
    // and the function returns before any rule has been changed.
    if (cfg.classes.erase(std::string(class_id)) == 0)
      return std::unexpected(models::missing_class_text(class_id, models::MissingClass::InPlanning));
    // Rules go whether the class is their target or their source, otherwise they would keep naming
    // a class that is no longer in the planning.
    std::erase_if(cfg.reuse_rules,
                  [&](const models::ReuseRule& r) { return r.target_class == class_id || r.source_class == class_id; });
    return {};
  });
}

namespace {
// Text recognised as a weekday is shown under its French name, and other text is kept as given.
// Day "mardi" with slot 2 gives "mardi C2".
std::string day_slot(std::string_view day, std::uint8_t slot) {
  static const char* kNames[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  const auto wd = models::weekday_of_day_text(day);
  return (wd ? std::string(kNames[*wd]) : std::string(day)) + " C" + std::to_string(slot);
}
// For display only: "03_11_2025" becomes "03/11/2025". The JSON answer keeps the date with
// underscores.
std::string slashed(std::string_view date) {
  std::string out(date);
  std::replace(out.begin(), out.end(), '_', '/');
  return out;
}
}  // namespace

// A read-only preview of remove_planning_class: it gathers the rules and sessions that depend on
// the class and changes nothing. A change to which rules the removal drops must be mirrored here,
// or the confirmation would no longer describe it.
Result<Ordered> get_class_removal_effects(std::string_view generated_base, std::string_view class_id) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  auto cfg = models::load_planning_file(*file);
  if (!cfg) return std::unexpected(cfg.error());
  if (!cfg->classes.contains(std::string(class_id)))
    return std::unexpected(models::missing_class_text(class_id, models::MissingClass::InPlanning));
  const fs::path base = file->parent_path();
  const std::string label = models::class_label(*cfg, class_id);
  Ordered out = Ordered::object();
  out["classId"] = std::string(class_id);
  out["label"] = label;
  Ordered reused_by = Ordered::array();
  std::string message = "Supprimer la classe " + label + " du planning ?";
  std::vector<std::string> targets;
  // Collects each dependent class once, in the order of the rules. A rule from the class to itself
  // is ignored, since no other class loses anything by it.
  for (const auto& r : cfg->reuse_rules)
    if (r.source_class == class_id && r.target_class != class_id &&
        std::find(targets.begin(), targets.end(), r.target_class) == targets.end())
      targets.push_back(r.target_class);
  // One instance is shared by all the targets, so a month file read for one of them need not be
  // read again for the next.
  models::MonthFiles files(base);
  for (const auto& target : targets) {
    Ordered t = Ordered::object();
    const std::string target_label = models::class_label(*cfg, target);
    t["classId"] = target;
    t["label"] = target_label;
    Ordered rules = Ordered::array();
    std::string rule_text;
    // Rules read target first, as in "lundi C1 ← mardi C2": the slot before the arrow is filled
    // from the slot after it.
    for (const auto& r : cfg->reuse_rules)
      if (r.source_class == class_id && r.target_class == target) {
        const std::string one = day_slot(r.target_day, r.target_slot) + " ← " + day_slot(r.source_day, r.source_slot);
        rules.push_back(one);
        rule_text += (rule_text.empty() ? "" : ", ") + one;
      }
    t["rules"] = std::move(rules);
    Ordered dates = Ordered::array();
    std::vector<std::string> shown;
    // The call returns the sessions the target reuses from any source. Only those served by the
    // class being removed are lost, so the others are filtered out.
    for (const auto& s : shared::reused_class_sessions(base, *cfg, target, files))
      if (s.source_class == class_id) {
        dates.push_back(s.set.date);
        shown.push_back(slashed(s.set.date));
      }
    // Both lists grow together, so this count also equals the length of lostDates.
    t["lostSessions"] = shown.size();
    t["lostDates"] = std::move(dates);
    message += "\n" + target_label + " reprend ses séances (" + rule_text + ") : ";
    if (shown.empty()) {
      message += "aucune séance de " + target_label + " ne reprend encore sa série ; ces règles seront supprimées.";
    } else {
      std::string listed;
      // The message names at most eight dates. With ten lost sessions it lists eight and an
      // ellipsis, while the count still says 10 and lostDates holds them all.
      for (std::size_t k = 0; k < shown.size() && k < 8; ++k) listed += (k ? ", " : "") + shown[k];
      if (shown.size() > 8) listed += ", …";
      message += std::to_string(shown.size()) + " séance(s) de " + target_label + " (" + listed +
                 ") perdront leur série et seront à générer (« Manquant »). Les PDF déjà publiés pour " +
                 target_label + " restent dans le dossier de partage : retirez-les ou publiez à nouveau après la génération.";
    }
    reused_by.push_back(std::move(t));
  }
  if (targets.empty()) message += "\nAucune classe ne reprend ses séances.";
  message += "\nSes séries et PDF déjà générés restent sur le disque.";
  // Set this late because the loop above builds the text. Keys of an ordered_json keep their
  // insertion order, so message comes after label and before reusedBy.
  out["message"] = message;
  out["reusedBy"] = std::move(reused_by);
  return out;
}

// Appends a rule once both classes exist, the rule is new, the classes differ and both slots are
// in their schedules. cfg is changed only by the last step, so a refusal leaves it as it was.
Result<void> add_reuse_rule(std::string_view generated_base, const models::ReuseRuleDto& dto) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  return models::update_planning_file(*file, [&](PlanningConfig& cfg) -> Result<void> {
    if (!cfg.classes.contains(dto.target_class))
      return std::unexpected(models::missing_class_text(dto.target_class, models::MissingClass::RuleTarget));
    if (!cfg.classes.contains(dto.source_class))
      return std::unexpected(models::missing_class_text(dto.source_class, models::MissingClass::RuleSource));
    // Converted first so that the duplicate test compares whole rules in their stored form.
    models::ReuseRule rule = models::reuse_rule_from_dto(dto);
    if (std::find(cfg.reuse_rules.begin(), cfg.reuse_rules.end(), rule) != cfg.reuse_rules.end())
      return std::unexpected(std::string("Cette règle de réutilisation existe déjà"));
    // This comes after the duplicate test, so a self-referring rule already in the planning is
    // reported as existing rather than as a self-reference.
    if (dto.target_class == dto.source_class)
      return std::unexpected("Une classe ne peut pas réutiliser ses propres séances : choisissez une autre classe source que '" +
                             models::class_label(cfg, dto.target_class) + "'");
    // Relies on the two existence checks above, since at() throws on an unknown class. Day and
    // slot must both match the same schedule entry, and the day is compared as exact text.
    auto has_slot = [&](const std::string& id, const std::string& day, std::uint8_t slot) {
      for (const auto& s : cfg.classes.at(id).schedule)
        if (s.day == day && s.slot == slot) return true;
      return false;
    };
    if (!has_slot(dto.target_class, dto.target_day, dto.target_slot))
      return std::unexpected("Créneau " + dto.target_day + " " + std::to_string(dto.target_slot) +
                             " absent de l'emploi du temps de la classe cible '" + models::class_label(cfg, dto.target_class) + "'");
    if (!has_slot(dto.source_class, dto.source_day, dto.source_slot))
      return std::unexpected("Créneau " + dto.source_day + " " + std::to_string(dto.source_slot) +
                             " absent de l'emploi du temps de la classe source '" + models::class_label(cfg, dto.source_class) + "'");
    cfg.reuse_rules.push_back(std::move(rule));
    return {};
  });
}

Result<Ordered> get_reuse_rule_states(std::string_view generated_base) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  auto cfg = models::load_planning_file(*file);
  if (!cfg) return std::unexpected(cfg.error());
  Ordered out = Ordered::array();
  for (const auto& r : cfg->reuse_rules) {
    Ordered o = models::to_page_json(r);
    // An empty optional means the rule can serve a date. Otherwise it holds the reason, which is
    // why "serves" is its negation and "reason" appears only on idle rules.
    const auto idle = models::reuse_rule_idle_reason(*cfg, r);
    o["serves"] = !idle;
    if (idle) o["reason"] = *idle;
    out.push_back(std::move(o));
  }
  return out;
}

// The target slot alone identifies what to remove. If two rules fill the same slot from different
// sources, both go in one call. The day must be written exactly as it is stored.
Result<void> remove_reuse_rule(std::string_view generated_base, std::string_view target_class,
                               std::string_view target_day, std::uint8_t target_slot) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  return models::update_planning_file(*file, [&](PlanningConfig& cfg) -> Result<void> {
    auto removed = std::erase_if(cfg.reuse_rules, [&](const models::ReuseRule& r) {
      return r.target_class == target_class && r.target_day == target_day && r.target_slot == target_slot;
    });
    if (removed == 0) return std::unexpected(std::string("Règle de réutilisation introuvable"));
    return {};
  });
}

// Separates three outcomes: an error when the planning cannot be loaded, an empty optional when
// the class has no progression, and a value otherwise. An unknown class is not an error.
Result<std::optional<models::ProgressionConfigDto>> load_progression_config(std::string_view generated_base,
                                                                            std::string_view class_id) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  auto cfg = models::load_planning_file(*file);
  if (!cfg) return std::unexpected(cfg.error());
  std::optional<std::string> id;
  if (auto it = cfg->classes.find(std::string(class_id)); it != cfg->classes.end()) {
    // A failure to resolve is deliberately not returned. It leaves id empty, which selects the
    // search by class further down.
    if (auto r = models::resolve_progression_id(class_id, it->second, *cfg)) id = *r;
  }
  if (!cfg->progressions) return std::optional<models::ProgressionConfigDto>{};
  // Points into cfg, which stays alive and unchanged until the dto has been filled.
  const models::Progression* found = nullptr;
  if (id) {
    // A resolved identifier is final: if no progression is stored under it, the answer is empty
    // and the search by class is not tried.
    auto it = cfg->progressions->find(*id);
    if (it != cfg->progressions->end()) found = &it->second;
  } else {
    // Reached when the class is unknown or no identifier was resolved. The first progression
    // naming the class wins, in the container's order.
    for (const auto& [pid, p] : *cfg->progressions)
      if (p.class_id == class_id) {
        found = &p;
        break;
      }
  }
  if (!found) return std::optional<models::ProgressionConfigDto>{};
  // Only the zone, school year and periods are handed out. The progression's own identifier and
  // its class are left behind.
  models::ProgressionConfigDto dto{found->zone, found->school_year, {}};
  for (const auto& p : found->periods) dto.periods.push_back(models::progression_period_to_dto(p));
  return std::optional<models::ProgressionConfigDto>(std::move(dto));
}

// Stores the progression, links the class to it and returns the identifier it was stored under,
// all within one update.
Result<std::string> save_progression_config(std::string_view generated_base, std::string_view class_id,
                                            std::string_view zone, std::string_view school_year,
                                            const std::vector<models::ProgressionPeriodDto>& periods) {
  auto file = planning_file(generated_base);
  if (!file) return std::unexpected(file.error());
  std::string year_part(school_year);
  std::replace(year_part.begin(), year_part.end(), '-', '_');
  // The identifier depends only on class and year: class "A1" with "2024-2025" gives
  // "prog_A1_2024_2025". Saving the same pair again replaces the entry, while another year adds
  // one and leaves the earlier entry in place.
  const std::string id = "prog_" + std::string(class_id) + "_" + year_part;
  return models::update_planning_file(*file, [&](PlanningConfig& cfg) -> Result<std::string> {
    models::Progression prog{id, std::string(class_id), std::string(zone), std::string(school_year), {}};
    for (const auto& p : periods) prog.periods.push_back(models::progression_period_from_dto(p));
    // A planning may have no progressions at all, so the container is created before the first
    // insertion.
    if (!cfg.progressions) cfg.progressions.emplace();
    cfg.progressions->insert_or_assign(id, std::move(prog));
    // The class now points to the progression just saved, whichever year it had before. If the
    // class is not in the planning, the progression is still stored and no link is made.
    if (auto it = cfg.classes.find(std::string(class_id)); it != cfg.classes.end()) it->second.progression_id = id;
    // The progression carries its own zone and school year, so the planning-wide values are
    // cleared on each save, whether or not the class was found.
    cfg.zone.reset();
    cfg.school_year.reset();
    return id;
  });
}

}  // namespace vz::planning
