#pragma once
// JSON forms of the retention records and the retention document of a class period.
//
//   using namespace vz::planning_engine;
//   std::string file = retention_document_text(a);        // indented (2 spaces), no final line end
//   std::string line = retention_compact_text(a);         // no whitespace at all
//   nlohmann::ordered_json rec = to_ordered_json(a);      // command answer: keys in declaration order
//   nlohmann::json value = to_json_value(a);              // WebSocket reply: keys in byte order
//   auto back = read_retention_analysis(file);            // std::expected<PeriodRetentionAnalysis, std::string>
//
//   // <generatedBase>/<level>/analysis/retention_<classId>_period_<index>.json (index 0-based)
//   if (auto r = store_retention_document(base, cls.level, class_id, index, a); !r)
//     std::fputs(("Warning: impossible de creer le dossier analysis: " + r.error() + "\n").c_str(), stderr);
//   auto loaded = load_retention_document(base, cls.level, class_id, index);
//   // loaded: error text, or optional (nothing when there is no document)
//
// Keys are the snake_case field names in every form; every field is written (an absent
// theme_warning as null). Numbers: integers in plain decimal; floats in the shortest text that reads
// back to the same double, plain with at least one digit after the point from 1e-5 to below 1e16
// (3.0, 0.25, 0.00001), else exponent notation with its sign (1e-6, 1.6e-6, 1e+16); NaN and
// infinities are written null (a document holding null for a float is refused when read back).
//
// Reading: one JSON value (strict reader), records keyed (any order, unknown keys skipped, a repeated
// key refused: "duplicate field `k`") or positional (an array of the field values in declaration
// order: "invalid length N, expected struct TemplateCurve with 8 elements"). Missing keys are refused
// ("missing field `computed_at`") except `diagnostics` (empty diagnostics), `theme_warning` (none)
// and `underfilled_sessions` (0); a positional PeriodRetentionAnalysis may stop before `diagnostics`,
// a positional BasketDiagnostics before `underfilled_sessions`. u32/u64 fields take JSON integers in
// range only (1.0 is refused), floats take any number, texts strings; other kinds give
// "invalid type: <found>, expected <what>". Every message ends with " at line L column C".
//
// Documents: the level and the class identifier become folder and file names, so a level that is
// not one folder name or a class identifier holding a separator or ".." is refused with
// "Chemin invalide : traversee de repertoire interdite" (nothing is read or written).
// store_retention_document creates the analysis folder (its failure is the error: the system's text)
// and replaces the file atomically; a failed write keeps the previous document, is logged as a
// warning and not reported, as the commands that store documents never fail because of them.
// load_retention_document: nothing when no file is there; "Erreur lecture analyse retention: <system
// text>" when it cannot be read (a folder at that path, text that is not UTF-8);
// "Erreur parsing analyse retention: <reader message>" when it does not read as an analysis. The
// file is never changed by a load; its class_id and period_index are not compared with the request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/planning_engine/retention.hpp"

namespace vz::planning_engine {

// ---------------------------------------------------------------- JSON forms

nlohmann::ordered_json to_ordered_json(const PeriodRetentionAnalysis& a);
nlohmann::ordered_json to_ordered_json(const TemplateCurve& c);
nlohmann::ordered_json to_ordered_json(const RetentionPoint& p);
nlohmann::ordered_json to_ordered_json(const BasketDiagnostics& d);
nlohmann::ordered_json to_ordered_json(const TemplateDiagnostic& d);

nlohmann::json to_json_value(const PeriodRetentionAnalysis& a);

std::string retention_document_text(const PeriodRetentionAnalysis& a);
std::string retention_compact_text(const PeriodRetentionAnalysis& a);
// Any record value written with the number rules above (indent 2, or 0 for the compact form).
std::string retention_json_text(const nlohmann::ordered_json& v, int indent);
// A float as the retention texts write it ("null" for NaN and infinities).
std::string retention_number_text(double x);

json::Result read_value(const json::Node& in, RetentionPoint& out);
json::Result read_value(const json::Node& in, TemplateCurve& out);
json::Result read_value(const json::Node& in, TemplateDiagnostic& out);
json::Result read_value(const json::Node& in, BasketDiagnostics& out);
json::Result read_value(const json::Node& in, PeriodRetentionAnalysis& out);

std::expected<PeriodRetentionAnalysis, std::string> read_retention_analysis(std::string_view text);

// ---------------------------------------------------------------- the document

inline constexpr std::string_view kReadErrorPrefix = "Erreur lecture analyse retention: ";
inline constexpr std::string_view kParseErrorPrefix = "Erreur parsing analyse retention: ";

// "retention_" + class id + "_period_" + index + ".json"
std::string retention_document_name(std::string_view class_id, std::uint64_t period_index);
std::expected<std::filesystem::path, std::string> retention_document_path(const std::filesystem::path& base,
                                                                          std::string_view level,
                                                                          std::string_view class_id,
                                                                          std::uint64_t period_index);

std::expected<void, std::string> store_retention_document(const std::filesystem::path& base, std::string_view level,
                                                          std::string_view class_id, std::uint64_t period_index,
                                                          const PeriodRetentionAnalysis& analysis);

std::expected<std::optional<PeriodRetentionAnalysis>, std::string> load_retention_document(
    const std::filesystem::path& base, std::string_view level, std::string_view class_id,
    std::uint64_t period_index);

}  // namespace vz::planning_engine
