// The planning document: records, text and value forms, store, direct read, command records.
#include "core/models/planning.hpp"

#include <system_error>

#include "core/json/writer.hpp"
#include "core/util/log.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::models {

// ---------------------------------------------------------------- reading

json::Result read_value(const json::Node& in, ScheduleSlot& out) {
  json::Record r(in, "struct ScheduleSlot");
  r.required("day", out.day).required("slot", out.slot);
  return r.finish();
}

json::Result read_value(const json::Node& in, ValidityPeriod& out) {
  json::Record r(in, "struct ValidityPeriod");
  r.required("start", out.start).required("end", out.end);
  return r.finish();
}

json::Result read_value(const json::Node& in, ClassConfig& out) {
  json::Record r(in, "struct ClassConfig");
  r.required("label", out.label).required("level", out.level).optional("subfolder", out.subfolder);
  r.required("schedule", out.schedule).required("validity", out.validity).optional("color", out.color);
  r.optional("progression_id", out.progression_id);
  return r.finish();
}

json::Result read_value(const json::Node& in, ProgressionPeriod& out) {
  json::Record r(in, "struct ProgressionPeriod");
  r.required("label", out.label).required("start", out.start).required("end", out.end);
  r.required("template_ids", out.template_ids).required("target_sessions", out.target_sessions);
  r.required("enabled", out.enabled);
  r.defaulted("simulation_params", out.simulation_params, std::nullopt);
  return r.finish();
}

json::Result read_value(const json::Node& in, Progression& out) {
  json::Record r(in, "struct Progression");
  r.required("id", out.id).required("class_id", out.class_id).required("zone", out.zone);
  r.required("school_year", out.school_year).required("periods", out.periods);
  return r.finish();
}

json::Result read_value(const json::Node& in, ReuseRule& out) {
  json::Record r(in, "struct ReuseRule");
  r.required("target_class", out.target_class).required("target_day", out.target_day);
  r.required("target_slot", out.target_slot).required("source_class", out.source_class);
  r.required("source_day", out.source_day).required("source_slot", out.source_slot);
  return r.finish();
}

json::Result read_value(const json::Node& in, PlanningConfig& out) {
  json::Record r(in, "struct PlanningConfig");
  r.required("version", out.version).required("classes", out.classes).required("reuse_rules", out.reuse_rules);
  r.optional("progressions", out.progressions).optional("zone", out.zone).optional("school_year", out.school_year);
  return r.finish();
}

json::Result read_value(const json::Node& in, ClassConfigV1& out) {
  json::Record r(in, "struct ClassConfigV1");
  r.required("label", out.label).required("level", out.level).optional("subfolder", out.subfolder);
  r.required("schedule", out.schedule).required("validity", out.validity).optional("color", out.color);
  return r.finish();
}

json::Result read_value(const json::Node& in, PlanningConfigV1& out) {
  json::Record r(in, "struct PlanningConfigV1");
  r.required("version", out.version).required("classes", out.classes).required("reuse_rules", out.reuse_rules);
  r.optional("progressions", out.progressions).optional("zone", out.zone).optional("school_year", out.school_year);
  return r.finish();
}

// ---------------------------------------------------------------- writing

nlohmann::ordered_json to_ordered_json(const ScheduleSlot& s) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["day"] = s.day;
  o["slot"] = s.slot;
  return o;
}

nlohmann::ordered_json to_ordered_json(const ValidityPeriod& v) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["start"] = v.start;
  o["end"] = v.end;
  return o;
}

nlohmann::ordered_json to_ordered_json(const ClassConfig& c) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["label"] = c.label;
  o["level"] = c.level;
  json::put_optional(o, "subfolder", c.subfolder);
  auto& schedule = o["schedule"] = nlohmann::ordered_json::array();
  for (const auto& s : c.schedule) schedule.push_back(to_ordered_json(s));
  o["validity"] = to_ordered_json(c.validity);
  json::put_optional(o, "color", c.color);
  json::put_optional(o, "progression_id", c.progression_id);
  return o;
}

nlohmann::ordered_json to_ordered_json(const ProgressionPeriod& p) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["label"] = p.label;
  o["start"] = p.start;
  o["end"] = p.end;
  o["template_ids"] = p.template_ids;
  o["target_sessions"] = p.target_sessions;
  o["enabled"] = p.enabled;
  if (p.simulation_params) o["simulation_params"] = to_ordered_json(*p.simulation_params);
  return o;
}

nlohmann::ordered_json to_ordered_json(const Progression& p) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = p.id;
  o["class_id"] = p.class_id;
  o["zone"] = p.zone;
  o["school_year"] = p.school_year;
  auto& periods = o["periods"] = nlohmann::ordered_json::array();
  for (const auto& q : p.periods) periods.push_back(to_ordered_json(q));
  return o;
}

nlohmann::ordered_json to_ordered_json(const ReuseRule& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["target_class"] = r.target_class;
  o["target_day"] = r.target_day;
  o["target_slot"] = r.target_slot;
  o["source_class"] = r.source_class;
  o["source_day"] = r.source_day;
  o["source_slot"] = r.source_slot;
  return o;
}

nlohmann::ordered_json to_ordered_json(const PlanningConfig& c) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["version"] = c.version;
  auto& classes = o["classes"] = nlohmann::ordered_json::object();
  for (const auto& [id, cls] : c.classes) classes[id] = to_ordered_json(cls);
  auto& rules = o["reuse_rules"] = nlohmann::ordered_json::array();
  for (const auto& r : c.reuse_rules) rules.push_back(to_ordered_json(r));
  if (c.progressions) {
    auto& progs = o["progressions"] = nlohmann::ordered_json::object();
    for (const auto& [id, p] : *c.progressions) progs[id] = to_ordered_json(p);
  }
  json::put_optional(o, "zone", c.zone);
  json::put_optional(o, "school_year", c.school_year);
  return o;
}

// ---------------------------------------------------------------- whole documents

std::expected<PlanningConfig, std::string> read_planning_config(std::string_view text) {
  return json::read_text_as<PlanningConfig>(text);
}

std::expected<PlanningConfigV1, std::string> read_planning_config_v1(std::string_view text) {
  return json::read_text_as<PlanningConfigV1>(text);
}

nlohmann::ordered_json write_planning_config(const PlanningConfig& cfg) { return to_ordered_json(cfg); }

std::string planning_file_text(const PlanningConfig& cfg) { return json::to_file_text(write_planning_config(cfg)); }

PlanningConfig migrate_planning_v1(PlanningConfigV1 old) {
  PlanningConfig cfg;
  cfg.version = 2;
  for (auto& [id, c] : old.classes) {
    ClassConfig n;
    n.label = std::move(c.label);
    n.level = std::move(c.level);
    n.subfolder = std::move(c.subfolder);
    n.schedule = std::move(c.schedule);
    n.validity = std::move(c.validity);
    n.color = std::move(c.color);
    cfg.classes.emplace(id, std::move(n));
  }
  cfg.reuse_rules = std::move(old.reuse_rules);
  if (old.progressions) {
    Progression legacy;
    legacy.id = "legacy";
    legacy.zone = old.zone.value_or("");
    legacy.school_year = old.school_year.value_or("");
    for (auto& [key, period] : *old.progressions) legacy.periods.push_back(std::move(period));  // key order
    cfg.progressions.emplace();
    cfg.progressions->emplace("legacy", std::move(legacy));
    // The older form held one progression for the whole document: every class keeps it.
    for (auto& [id, c] : cfg.classes) c.progression_id = "legacy";
  }
  return cfg;
}

std::expected<PlanningConfig, std::string> planning_config_from_value(const nlohmann::json& value) {
  return json::read_json_as<PlanningConfig>(value);
}

nlohmann::json planning_config_to_value(const PlanningConfig& cfg) { return json::to_generic(to_ordered_json(cfg)); }

// ---------------------------------------------------------------- the store

namespace {

std::shared_ptr<spdlog::logger> store_log() { return util::logger("va_vodaze::models::planning"); }

std::string path_text(const fs::path& p) { return p.string(); }

bool status_readable(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
  auto text = util::read_regular_file(path);
  if (!text) return std::unexpected(text.error());
  if (!util::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

fs::path planning_path(const fs::path& base) { return base / std::string(kPlanningFileName); }

std::expected<PlanningConfig, std::string> load_planning_file(const fs::path& path) {
  if (!status_readable(path)) return PlanningConfig{};
  auto text = read_text_file(path);
  if (!text) {
    store_log()->warn("planning illisible ({}): {}", path_text(path), text.error());
    return std::unexpected("Impossible de lire le fichier planning : " + path_text(path));
  }
  if (auto cfg = read_planning_config(*text)) {
    if (cfg->version < 2) cfg->version = 2;
    return cfg;
  }
  auto old = read_planning_config_v1(*text);
  if (!old) {
    store_log()->warn("planning invalide ({}): {}", path_text(path), old.error());
    return std::unexpected("Impossible de parser le fichier planning : " + path_text(path));
  }
  return migrate_planning_v1(std::move(*old));
}

namespace detail {
std::expected<void, std::string> save_planning_file_unlocked(const PlanningConfig& cfg, const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      store_log()->warn("creation de {} impossible: {}", path_text(parent), ec.message());
      return std::unexpected("Impossible de creer le dossier : " + path_text(parent));
    }
  }
  if (auto w = util::write_file_atomic(path, planning_file_text(cfg)); !w) {
    store_log()->warn("ecriture de {} impossible: {}", path_text(path), w.error());
    return std::unexpected("Impossible d'ecrire le fichier planning : " + path_text(path));
  }
  return {};
}
}  // namespace detail

std::expected<void, std::string> save_planning_file(const PlanningConfig& cfg, const fs::path& path) {
  util::PathLock guard = util::lock_path(path);
  return detail::save_planning_file_unlocked(cfg, path);
}

// ---------------------------------------------------------------- direct read

std::expected<PlanningConfig, std::string> parse_planning_text(std::string_view text) {
  return read_planning_config(text);
}

PlanningDirectRead read_planning_direct(const fs::path& base) {
  PlanningDirectRead out;
  const fs::path file = planning_path(base);
  if (!status_readable(file)) return out;
  auto text = read_text_file(file);
  if (!text) {
    out.outcome = PlanningDirectRead::Outcome::Unreadable;
    out.error = text.error();
    return out;
  }
  auto cfg = parse_planning_text(*text);
  if (!cfg) {
    out.outcome = PlanningDirectRead::Outcome::Invalid;
    out.error = cfg.error();
    return out;
  }
  out.outcome = PlanningDirectRead::Outcome::Loaded;
  out.config = std::move(*cfg);
  return out;
}

bool is_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  // A drive prefix of a workspace copied from Windows ("C:...").
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  return true;
}

// ---------------------------------------------------------------- command records

json::Result read_value(const json::Node& in, ScheduleSlotDto& out) {
  json::Record r(in, "struct ScheduleSlotDto");
  r.required("day", out.day).required("slot", out.slot);
  return r.finish();
}

json::Result read_value(const json::Node& in, ValidityPeriodDto& out) {
  json::Record r(in, "struct ValidityPeriodDto");
  r.required("start", out.start).required("end", out.end);
  return r.finish();
}

json::Result read_value(const json::Node& in, ClassConfigDto& out) {
  json::Record r(in, "struct ClassConfigDto");
  r.required("label", out.label).required("level", out.level).optional("subfolder", out.subfolder);
  r.required("schedule", out.schedule).required("validity", out.validity).optional("color", out.color);
  r.optional("progressionId", out.progression_id);
  return r.finish();
}

json::Result read_value(const json::Node& in, ReuseRuleDto& out) {
  json::Record r(in, "struct ReuseRuleDto");
  r.required("targetClass", out.target_class).required("targetDay", out.target_day);
  r.required("targetSlot", out.target_slot).required("sourceClass", out.source_class);
  r.required("sourceDay", out.source_day).required("sourceSlot", out.source_slot);
  return r.finish();
}

json::Result read_value(const json::Node& in, ProgressionPeriodDto& out) {
  json::Record r(in, "struct ProgressionPeriodDto");
  r.required("label", out.label).required("start", out.start).required("end", out.end);
  r.required("templateIds", out.template_ids).required("targetSessions", out.target_sessions);
  r.required("enabled", out.enabled);
  r.defaulted("simulationParams", out.simulation_params, std::nullopt);
  return r.finish();
}

nlohmann::ordered_json to_ordered_json(const ProgressionPeriodDto& p) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["label"] = p.label;
  o["start"] = p.start;
  o["end"] = p.end;
  o["templateIds"] = p.template_ids;
  o["targetSessions"] = p.target_sessions;
  o["enabled"] = p.enabled;
  if (p.simulation_params) o["simulationParams"] = to_ordered_json(*p.simulation_params);
  return o;
}

nlohmann::ordered_json to_ordered_json(const ProgressionConfigDto& p) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["zone"] = p.zone;
  o["schoolYear"] = p.school_year;
  auto& periods = o["periods"] = nlohmann::ordered_json::array();
  for (const auto& q : p.periods) periods.push_back(to_ordered_json(q));
  return o;
}

ClassConfig class_config_from_dto(const ClassConfigDto& dto) {
  ClassConfig c;
  c.label = dto.label;
  c.level = dto.level;
  c.subfolder = dto.subfolder;
  for (const auto& s : dto.schedule) c.schedule.push_back(ScheduleSlot{s.day, s.slot});
  c.validity = ValidityPeriod{dto.validity.start, dto.validity.end};
  c.color = dto.color;
  c.progression_id = dto.progression_id;
  return c;
}

ReuseRule reuse_rule_from_dto(const ReuseRuleDto& d) {
  return ReuseRule{d.target_class, d.target_day, d.target_slot, d.source_class, d.source_day, d.source_slot};
}

ProgressionPeriod progression_period_from_dto(const ProgressionPeriodDto& d) {
  return ProgressionPeriod{d.label, d.start, d.end, d.template_ids, d.target_sessions, d.enabled, d.simulation_params};
}

ProgressionPeriodDto progression_period_to_dto(const ProgressionPeriod& p) {
  return ProgressionPeriodDto{p.label,   p.start,  p.end, p.template_ids, p.target_sessions,
                              p.enabled, p.simulation_params};
}

}  // namespace vz::models
