// The planning document: records, text and value forms, store, direct read, command records.
#include "core/models/planning.hpp"
#include "core/models/class_label.hpp"

#include <system_error>

#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/util/levels.hpp"
#include "core/util/log.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"
#include "core/util/log_targets.hpp"

namespace fs = std::filesystem;

namespace vz::models {

// ---------------------------------------------------------------- field lists

// One list per record, shared by the file record (snake_case keys) and its command twin (camelCase).
namespace {

using json::Naming;

// These lists are generic lambdas: r can be any record with the named members, const or not, so
// one list serves both reading and writing. A member renamed in only one of the records that share
// a list stops the build.
constexpr auto slot_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, day, slot); };
constexpr auto validity_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, start, end); };
constexpr auto class_v1_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, label, level, subfolder, schedule, validity, color);
};
// Calls the V1 list first, so a key added there appears in both versions; progression_id is what
// the V1 class lacks.
constexpr auto class_fields = [](auto& r, auto&& f) {
  class_v1_fields(r, f);
  f("progression_id", r.progression_id);
};
// The first six entries make up the positional form, so a new field belongs after them and marked
// KeyedOnly, or arrays of six would no longer match the list.
constexpr auto period_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, label, start, end, template_ids, target_sessions, enabled);
  // The engine parameters came after the six-element positional form: keyed form only.
  f("simulation_params", r.simulation_params, json::Presence::KeyedOnly);
};
constexpr auto progression_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, id, class_id, zone, school_year, periods); };
constexpr auto rule_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, target_class, target_day, target_slot, source_class, source_day, source_slot);
};
// Serves both document versions: the top-level keys are the same and the member types differ,
// progressions holding Progression records in the current form and bare periods in V1.
constexpr auto planning_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, version, classes, reuse_rules, progressions, zone, school_year);
};
constexpr auto progression_config_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, zone, school_year, periods); };

}  // namespace

// ---------------------------------------------------------------- reading

json::Result read_value(const json::Node& in, ScheduleSlot& out) {
  return json::read_fields(in, out, "struct ScheduleSlot", slot_fields);
}
json::Result read_value(const json::Node& in, ValidityPeriod& out) {
  return json::read_fields(in, out, "struct ValidityPeriod", validity_fields);
}
json::Result read_value(const json::Node& in, ClassConfig& out) {
  return json::read_fields(in, out, "struct ClassConfig", class_fields);
}
json::Result read_value(const json::Node& in, ProgressionPeriod& out) {
  return json::read_fields(in, out, "struct ProgressionPeriod", period_fields);
}
json::Result read_value(const json::Node& in, Progression& out) {
  return json::read_fields(in, out, "struct Progression", progression_fields);
}
json::Result read_value(const json::Node& in, ReuseRule& out) {
  return json::read_fields(in, out, "struct ReuseRule", rule_fields);
}
json::Result read_value(const json::Node& in, PlanningConfig& out) {
  return json::read_fields(in, out, "struct PlanningConfig", planning_fields);
}
json::Result read_value(const json::Node& in, ClassConfigV1& out) {
  return json::read_fields(in, out, "struct ClassConfigV1", class_v1_fields);
}
json::Result read_value(const json::Node& in, PlanningConfigV1& out) {
  return json::read_fields(in, out, "struct PlanningConfigV1", planning_fields);
}

// ---------------------------------------------------------------- writing

nlohmann::ordered_json to_ordered_json(const ScheduleSlot& s) { return json::write_fields(s, slot_fields); }
nlohmann::ordered_json to_ordered_json(const ValidityPeriod& v) { return json::write_fields(v, validity_fields); }
nlohmann::ordered_json to_ordered_json(const ClassConfig& c) { return json::write_fields(c, class_fields); }
nlohmann::ordered_json to_ordered_json(const ProgressionPeriod& p) { return json::write_fields(p, period_fields); }
nlohmann::ordered_json to_ordered_json(const Progression& p) { return json::write_fields(p, progression_fields); }
nlohmann::ordered_json to_ordered_json(const ReuseRule& r) { return json::write_fields(r, rule_fields); }
nlohmann::ordered_json to_page_json(const ReuseRule& r) { return json::write_fields(r, rule_fields, Naming::Camel); }
nlohmann::ordered_json to_ordered_json(const PlanningConfig& c) { return json::write_fields(c, planning_fields); }

// ---------------------------------------------------------------- whole documents

std::expected<PlanningConfig, std::string> read_planning_config(std::string_view text) {
  return json::read_text_as<PlanningConfig>(text);
}

std::expected<PlanningConfigV1, std::string> read_planning_config_v1(std::string_view text) {
  return json::read_text_as<PlanningConfigV1>(text);
}

nlohmann::ordered_json write_planning_config(const PlanningConfig& cfg) { return to_ordered_json(cfg); }

std::string planning_file_text(const PlanningConfig& cfg) { return json::to_file_text(write_planning_config(cfg)); }

// Takes the old document by value so that its strings and lists can be moved out. V1 keeps its
// periods directly under the document; they are gathered into one progression named "legacy",
// whose zone and school year come from the document's own fields, empty when absent. A document
// without progressions leaves the new field unset, and no class is given a progression_id.
PlanningConfig migrate_planning_v1(PlanningConfigV1 old) {
  PlanningConfig cfg;
  cfg.version = 2;
  // The class is rebuilt field by field because the two versions are separate types. A field added
  // to both must be moved here as well, or migration loses it.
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

// Goes through the ordered form, then to nlohmann::json, whose default object type sorts its keys,
// so the key order of the file form is not kept in the value.
nlohmann::json planning_config_to_value(const PlanningConfig& cfg) { return json::to_generic(to_ordered_json(cfg)); }

// ---------------------------------------------------------------- the store

namespace {

std::shared_ptr<spdlog::logger> store_log() { return util::logger(log_target::kPlanningStore); }

std::string path_text(const fs::path& p) { return p.string(); }

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  std::error_code ec;
  // Tested first so that a directory gives the plain system message. If the test itself fails it
  // returns false through ec, and the reader is left to report the problem.
  if (fs::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
  auto text = util::read_regular_file(path);
  if (!text) return std::unexpected(text.error());
  // Stricter than the month files: bytes that are not UTF-8 are an error here, with no attempt at
  // Windows-1252.
  if (!util::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

fs::path planning_path(const fs::path& base) { return base / std::string(kPlanningFileName); }

// Tries the current form, then V1, and migrates in memory: nothing is written back, so a V1 file
// is migrated again at each load until a save replaces it. A missing file is no error and gives a
// default configuration. The cause of a failure goes to the log, while the caller gets a message
// with the path alone.
std::expected<PlanningConfig, std::string> load_planning_file(const fs::path& path) {
  if (!util::path_exists(path)) return PlanningConfig{};
  auto text = read_text_file(path);
  if (!text) {
    store_log()->warn("planning illisible ({}): {}", path_text(path), text.error());
    return std::unexpected("Impossible de lire le fichier planning : " + path_text(path));
  }
  if (auto cfg = read_planning_config(*text)) {
    // A document accepted in the current form does not reach the migration, so a lower version
    // number is raised here to the one migrate_planning_v1 sets.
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
// The caller must already hold the lock on path; save_planning_file is the form that takes it.
// This one suits a caller that reads, changes and saves under a single lock.
std::expected<void, std::string> save_planning_file_unlocked(const PlanningConfig& cfg, const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      store_log()->warn("creation de {} impossible: {}", path_text(parent), ec.message());
      return std::unexpected("Impossible de créer le dossier : " + path_text(parent));
    }
  }
  if (auto w = util::write_file_atomic(path, planning_file_text(cfg)); !w) {
    store_log()->warn("ecriture de {} impossible: {}", path_text(path), w.error());
    return std::unexpected("Impossible d'écrire le fichier planning : " + path_text(path));
  }
  return {};
}
}  // namespace detail

std::expected<void, std::string> save_planning_file(const PlanningConfig& cfg, const fs::path& path) {
  // guard must be a named object: a temporary would release the lock before the write.
  util::PathLock guard = util::lock_path(path);
  return detail::save_planning_file_unlocked(cfg, path);
}

// ---------------------------------------------------------------- direct read

std::expected<PlanningConfig, std::string> parse_planning_text(std::string_view text) {
  return read_planning_config(text);
}

// Unlike load_planning_file, this does not log, does not try V1 and leaves the version as read:
// the caller gets an outcome and the underlying error text. A missing file returns out untouched,
// so the default outcome stands for that case.
PlanningDirectRead read_planning_direct(const fs::path& base) {
  PlanningDirectRead out;
  const fs::path file = planning_path(base);
  if (!util::path_exists(file)) return out;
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

std::string class_label(const PlanningConfig& cfg, std::string_view id) {
  auto it = cfg.classes.find(std::string(id));
  return it != cfg.classes.end() && !it->second.label.empty() ? it->second.label : std::string(id);
}

namespace {
// A class name read without case, spaces, "-", "_" or ".".
std::string loose_class_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '\t') continue;
    // Only ASCII letters are folded, by adding 32 ('A' is 65, 'a' is 97); the bytes of accented
    // letters pass unchanged. "6-A", "6 a" and "6.A" all become "6a".
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return out;
}
}  // namespace

// Resolves from strictest to loosest: exact id, exact label, a single loose match, then a level
// code. With no planning, or one without classes, there is nothing to compare with, so the trimmed
// text is returned as typed. The id goes before the label so that a label equal to another class's
// id cannot take that class's place.
std::expected<std::string, std::string> class_id_as_typed(const PlanningConfig* cfg, std::string_view typed) {
  const std::string text(util::trim_ws(typed));
  if (text.empty()) return std::unexpected(std::string("Classe cible vide : choisissez une classe"));
  if (!cfg || cfg->classes.empty()) return text;
  if (cfg->classes.contains(text)) return text;
  for (const auto& [id, cls] : cfg->classes)
    if (cls.label == text) return id;
  std::vector<std::string> loose;
  const std::string wanted = loose_class_name(text);
  for (const auto& [id, cls] : cfg->classes)
    if (loose_class_name(id) == wanted || (!cls.label.empty() && loose_class_name(cls.label) == wanted)) loose.push_back(id);
  // Several loose matches are ambiguous: with ids "6A" and "6-A", the text "6 a" picks neither and
  // goes on to the level test, then to the error.
  if (loose.size() == 1) return loose.front();
  for (std::string_view level : util::kLevels)
    if (text == level) return text;
  std::string known;
  for (const auto& [id, cls] : cfg->classes) known += (known.empty() ? "" : ", ") + class_label(*cfg, id);
  return std::unexpected("Classe inconnue : « " + text + " ». Choisissez une classe du planning : " + known);
}

std::expected<std::string, std::string> class_id_as_typed(const std::filesystem::path& base, std::string_view typed) {
  auto read = read_planning_direct(base);
  // An outcome other than Loaded passes null, so a missing or unreadable planning does not block
  // the choice of a class. read is a named local, which keeps the pointer valid during the call.
  return class_id_as_typed(read.outcome == PlanningDirectRead::Outcome::Loaded ? &read.config : nullptr, typed);
}

// Accepts a name that stays a single path component. ".." is refused anywhere, so "a..b" fails
// too, and both separators are refused whatever the platform. The drive test needs a letter before
// the colon: "C:x" fails and "6:x" passes.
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
  return json::read_fields(in, out, "struct ScheduleSlotDto", slot_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, ValidityPeriodDto& out) {
  return json::read_fields(in, out, "struct ValidityPeriodDto", validity_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, ClassConfigDto& out) {
  return json::read_fields(in, out, "struct ClassConfigDto", class_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, ReuseRuleDto& out) {
  return json::read_fields(in, out, "struct ReuseRuleDto", rule_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, ProgressionPeriodDto& out) {
  return json::read_fields(in, out, "struct ProgressionPeriodDto", period_fields, Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const ProgressionPeriodDto& p) {
  return json::write_fields(p, period_fields, Naming::Camel);
}
nlohmann::ordered_json to_ordered_json(const ProgressionConfigDto& p) {
  return json::write_fields(p, progression_config_fields, Naming::Camel);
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
  // Values go in by position, so this order must follow the declaration of the members in
  // ReuseRule; a swap of two with the same type would still compile.
  return ReuseRule{d.target_class, d.target_day, d.target_slot, d.source_class, d.source_day, d.source_slot};
}

ProgressionPeriod progression_period_from_dto(const ProgressionPeriodDto& d) {
  // Filled by position as well, with simulation_params last. A member added at the end of the
  // period must be passed on here and in progression_period_to_dto, or it silently takes its
  // default value.
  return ProgressionPeriod{d.label, d.start, d.end, d.template_ids, d.target_sessions, d.enabled, d.simulation_params};
}

ProgressionPeriodDto progression_period_to_dto(const ProgressionPeriod& p) {
  return ProgressionPeriodDto{p.label,   p.start,  p.end, p.template_ids, p.target_sessions,
                              p.enabled, p.simulation_params};
}

}  // namespace vz::models
