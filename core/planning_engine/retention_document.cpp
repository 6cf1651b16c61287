// Retention records as JSON (one field list per record drives every form) and the retention document.
#include "core/planning_engine/retention_document.hpp"

#include <cmath>
#include <system_error>
#include <type_traits>

#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::planning_engine {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The fields that documents written before them do not hold (absent: the member's default value;
// positional: may be left out at the end).
consteval json::Presence kind_of(std::string_view key) {
  // Matches by key alone, whichever record the field belongs to. A field added to a record later
  // must be named here if documents written without it are still to be read, and renaming one of
  // these two members means changing its text here as well. Being consteval, this works only on
  // keys known at compile time, such as the ones the macro below produces.
  return key == "diagnostics" || key == "underfilled_sessions" ? json::Presence::Defaulted : json::Presence::Required;
}

// ---------------------------------------------------------------- the field lists

// A record's fields in declaration order, each keyed by its member's name: fields(r, f) calls
// f(key, member, kind) for each.
#define VZ_RETENTION_FIELD(member) f(#member, r.member, kind_of(#member));
// P may be the record or its const form, so one list serves both writing, which visits const
// members, and reading, which assigns them. Requiring exactly Record keeps the overloads apart and
// rules out implicit conversions.
#define VZ_RETENTION_RECORD(Record, ...)                  \
  template <class P, class F>                             \
    requires std::same_as<std::remove_const_t<P>, Record> \
  void fields(P& r, F&& f) {                              \
    NLOHMANN_JSON_PASTE(VZ_RETENTION_FIELD, __VA_ARGS__)  \
  }

// These lists decide what is stored: a member left out is neither written nor read, and renaming a
// member renames its JSON key. Their order is the order of the keys in the text, so moving an
// entry changes the output.
VZ_RETENTION_RECORD(RetentionPoint, date, day_offset, retention, is_activation, stability)
VZ_RETENTION_RECORD(TemplateCurve, template_id, template_name, appearances, appearance_count, final_retention,
                    final_stability, avg_retention, points)
VZ_RETENTION_RECORD(TemplateDiagnostic, template_id, template_name, theme, weight, occurrences, avg_gap, min_gap,
                    target_gap, same_session_repeats)
VZ_RETENTION_RECORD(BasketDiagnostics, templates, distinct_themes, theme_warning, total_same_session_repeats,
                    underfilled_sessions)
VZ_RETENTION_RECORD(PeriodRetentionAnalysis, class_id, period_index, period_label, period_start, period_end,
                    total_sessions, total_templates, avg_retention, min_retention, max_retention, template_curves,
                    daily_avg_retention, computed_at, diagnostics)

#undef VZ_RETENTION_RECORD
#undef VZ_RETENTION_FIELD

// ---------------------------------------------------------------- writing

ordered_json node(const std::string& s) { return s; }
ordered_json node(bool b) { return b; }
ordered_json node(std::uint32_t v) { return v; }
ordered_json node(std::uint64_t v) { return v; }
// JSON has no infinity or NaN, so such a value becomes null here, as it does in TextWriter.
ordered_json node(double x) { return std::isfinite(x) ? ordered_json(x) : ordered_json(nullptr); }
ordered_json node(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }
// Declared ahead of its body because records hold vectors and vectors hold records. The record
// form below must already see this name: argument-dependent lookup does not search an unnamed
// namespace, so a later declaration would not be found.
template <class T>
ordered_json node(const std::vector<T>& items);
// The constraint admits just the types that have a field list. Without it this template would also
// accept unrelated types and fail inside its body instead of dropping out of overload resolution.
template <class R>
  requires requires(const R& r) { fields(r, [](std::string_view, const auto&, json::Presence) {}); }
ordered_json node(const R& rec) {
  ordered_json obj = ordered_json::object();
  // ordered_json keeps insertion order, so the object's keys follow the field list. The presence
  // argument matters for reading and is ignored here.
  fields(rec, [&](std::string_view key, const auto& member, json::Presence) { obj[std::string(key)] = node(member); });
  return obj;
}
template <class T>
ordered_json node(const std::vector<T>& items) {
  ordered_json arr = ordered_json::array();
  for (const T& e : items) arr.push_back(node(e));
  return arr;
}

// The same texts written straight from the records (no tree), with the layout of json::to_text.
struct TextWriter {
  // Refers to the caller's string, which must outlive the writer; the writer only appends to it.
  std::string& out;
  // Spaces per nesting level. 0 selects the compact form, without line breaks or a space after the
  // colon.
  int indent;

  void newline(int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  }
  void put(const std::string& s, int) { json::append_string(out, s); }
  void put(bool b, int) { out += b ? "true" : "false"; }
  void put(std::uint32_t v, int) { json::append_number(out, static_cast<std::uint64_t>(v)); }
  void put(std::uint64_t v, int) { json::append_number(out, v); }
  // The exponent option has to stay equal to the one in retention_json_text, or the direct text
  // and the text made from a tree would differ for some numbers.
  void put(double x, int) { json::append_number(out, x, {.plus_exponent = true}); }  // null when not finite
  void put(const std::optional<std::string>& s, int level) {
    if (s)
      put(*s, level);
    else
      out += "null";
  }
  // level is the depth of the line on which the list opens. With indent 2, template_curves opens
  // at level 1, so its elements start after 4 spaces and the closing bracket after 2. As a class
  // member it can call the record form below without a forward declaration.
  template <class T>
  void put(const std::vector<T>& items, int level) {
    // An empty list stays on one line in the indented form too. Records need no such case, since
    // each field list has at least one entry.
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const T& e : items) {
      if (!first) out += ',';
      first = false;
      if (indent) newline(level + 1);
      put(e, level + 1);
    }
    if (indent) newline(level);
    out += ']';
  }
  template <class R>
    requires requires(const R& r) { fields(r, [](std::string_view, const auto&, json::Presence) {}); }
  void put(const R& rec, int level) {
    out += '{';
    bool first = true;
    fields(rec, [&](std::string_view key, const auto& member, json::Presence) {
      if (!first) out += ',';
      first = false;
      if (indent) newline(level + 1);
      out += '"';  // a member's name: nothing to escape
      out += key;
      out += indent ? "\": " : "\":";
      put(member, level + 1);
    });
    if (indent) newline(level);
    out += '}';
  }
};

// Somewhat more than the text's length (numbers at their longest): the text is written into one
// buffer, never moved while it grows, and the bridge puts its reply around it in place.
std::size_t estimated_size(const PeriodRetentionAnalysis& a, int indent) {
  // The deepest lines, the fields of a curve's point, sit at level 5, so six levels plus the line
  // break leave some room: 13 bytes with indent 2.
  const std::size_t line = indent ? static_cast<std::size_t>(indent) * 6 + 1 : 0;  // a line end and its indentation
  std::size_t points = a.daily_avg_retention.size();
  std::size_t texts = a.class_id.size() + a.period_label.size() + a.computed_at.size();
  for (const TemplateCurve& c : a.template_curves) {
    points += c.points.size();
    texts += c.template_id.size() + c.template_name.size() + c.appearances.size() * (14 + line);
  }
  for (const TemplateDiagnostic& d : a.diagnostics.templates)
    texts += d.template_id.size() + d.template_name.size() + d.theme.size() + 9 * (48 + line);
  // Doubling texts leaves room for escaped characters. Points dominate: 10 curves over 90 days
  // make 900 points plus 90 daily means, and 990 * (150 + 6 * 13) is 225720 bytes with indent 2. A
  // low estimate does no harm to the result, as the string then grows by itself. When a record
  // gains fields, these factors should be looked at again.
  return 4096 + 2 * texts + a.template_curves.size() * 8 * (48 + line) + points * (150 + 6 * line);
}

std::string record_text(const PeriodRetentionAnalysis& a, int indent) {
  std::string out;
  // Has to come before the first write, since the point is to avoid moving a partly written text.
  out.reserve(estimated_size(a, indent));
  TextWriter{out, indent}.put(a, 0);
  return out;
}

// The field list is handed over as a lambda because fields lives in this unnamed namespace, where
// code elsewhere cannot find it. Here r is not const, so the same list that drives writing now
// yields assignable members.
template <class R>
json::Result read_record(const json::Node& in, R& out, std::string_view expecting) {
  return json::read_fields(in, out, expecting, [](auto& r, auto&& f) { fields(r, f); });
}

}  // namespace

// ---------------------------------------------------------------- JSON forms

ordered_json to_ordered_json(const PeriodRetentionAnalysis& a) { return node(a); }
ordered_json to_ordered_json(const TemplateCurve& c) { return node(c); }
ordered_json to_ordered_json(const RetentionPoint& p) { return node(p); }
ordered_json to_ordered_json(const BasketDiagnostics& d) { return node(d); }
ordered_json to_ordered_json(const TemplateDiagnostic& d) { return node(d); }

// The generic nlohmann::json type sorts its keys, so the order of the field lists is lost in this
// form; use to_ordered_json where order matters.
nlohmann::json to_json_value(const PeriodRetentionAnalysis& a) { return json::to_generic(node(a)); }

std::string retention_number_text(double x) { return json::number_text(x, {.plus_exponent = true}); }

// Takes an already built tree, while the two functions below write straight from the record. A
// change of layout or number format in one path must be made in the other too.
std::string retention_json_text(const ordered_json& v, int indent) {
  return json::to_text(v, {.indent = indent, .plus_exponent = true});
}

// The stored form, with two spaces per level. It shares its writer with the compact form, so the
// two differ in white space alone.
std::string retention_document_text(const PeriodRetentionAnalysis& a) { return record_text(a, 2); }
std::string retention_compact_text(const PeriodRetentionAnalysis& a) { return record_text(a, 0); }

// The overloads differ just in the type name they pass on. What is read comes from the field
// lists, so a field added there needs no change here.
json::Result read_value(const json::Node& in, RetentionPoint& out) {
  return read_record(in, out, "struct RetentionPoint");
}
json::Result read_value(const json::Node& in, TemplateCurve& out) {
  return read_record(in, out, "struct TemplateCurve");
}
json::Result read_value(const json::Node& in, TemplateDiagnostic& out) {
  return read_record(in, out, "struct TemplateDiagnostic");
}
json::Result read_value(const json::Node& in, BasketDiagnostics& out) {
  return read_record(in, out, "struct BasketDiagnostics");
}
json::Result read_value(const json::Node& in, PeriodRetentionAnalysis& out) {
  return read_record(in, out, "struct PeriodRetentionAnalysis");
}

std::expected<PeriodRetentionAnalysis, std::string> read_retention_analysis(std::string_view text) {
  return json::read_text_as<PeriodRetentionAnalysis>(text);
}

// ---------------------------------------------------------------- the document

std::string retention_document_name(std::string_view class_id, std::uint64_t period_index) {
  // Class "5A" and period 2 give "retention_5A_period_2.json". The class id is inserted as it is;
  // its check sits in retention_document_path, so paths should be built there.
  return "retention_" + std::string(class_id) + "_period_" + json::number_text(period_index) + ".json";
}

std::expected<fs::path, std::string> retention_document_path(const fs::path& base, std::string_view level,
                                                             std::string_view class_id, std::uint64_t period_index) {
  auto folder = models::level_folder(base, level);
  // A refused level and a refused class id give the same error text, so a caller cannot tell them
  // apart. The test must precede the use of *folder, which holds nothing after a failure.
  if (!folder || !util::is_safe_name(class_id)) return std::unexpected(std::string(util::kTraversalError));
  return *folder / "analysis" / retention_document_name(class_id, period_index);
}

// Reports an error for a refused path or a folder that cannot be created. A failed write is logged
// as a warning and still returns success, so success does not prove that the document is on disk.
std::expected<void, std::string> store_retention_document(const fs::path& base, std::string_view level,
                                                          std::string_view class_id, std::uint64_t period_index,
                                                          const PeriodRetentionAnalysis& analysis) {
  auto path = retention_document_path(base, level, class_id, period_index);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // A folder that already exists is not an error here, so repeated stores pass through.
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto w = util::write_file_atomic(*path, retention_document_text(analysis)); !w)
    util::logger(log_target::kPlanningEngine)
        ->warn("Analyse retention non enregistree ({}): {}", path->string(), w.error());
  return {};
}

// Has three outcomes: an empty optional when there is no document, an error text when there is one
// that cannot be used, and otherwise the analysis. The prefix of the error tells a reading failure
// from a parsing failure.
std::expected<std::optional<PeriodRetentionAnalysis>, std::string> load_retention_document(
    const fs::path& base, std::string_view level, std::string_view class_id, std::uint64_t period_index) {
  auto path = retention_document_path(base, level, class_id, period_index);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  const auto st = fs::status(*path, ec);
  // A status that cannot be obtained is treated like a missing document. Links are followed, so a
  // link to nothing counts as missing as well.
  if (ec || !fs::exists(st)) return std::optional<PeriodRetentionAnalysis>{};
  if (fs::is_directory(st))
    return std::unexpected(std::string(kReadErrorPrefix) + std::make_error_code(std::errc::is_a_directory).message());
  auto text = util::read_regular_file(*path);
  if (!text) return std::unexpected(std::string(kReadErrorPrefix) + text.error());
  // Tested before parsing, so that bad bytes are reported as a reading failure and not as a JSON
  // error.
  if (!util::is_valid_utf8(*text))
    return std::unexpected(std::string(kReadErrorPrefix) + "stream did not contain valid UTF-8");
  auto a = read_retention_analysis(*text);
  if (!a) return std::unexpected(std::string(kParseErrorPrefix) + a.error());
  return std::optional<PeriodRetentionAnalysis>(std::move(*a));
}

}  // namespace vz::planning_engine
