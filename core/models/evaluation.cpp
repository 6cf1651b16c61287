// Evaluation records: one field list per record drives reading (keyed and positional) and writing.
#include "core/models/evaluation.hpp"

#include <utility>

#include "core/json/writer.hpp"

namespace vz::models {
namespace {

using json::Node;
using json::Presence;
using json::Result;
using nlohmann::ordered_json;

// How a field is read; the positional form follows the same kinds.
enum class Kind {
  Required,  // must be there
  Optional,  // may be absent or null; its position is needed
  Trailing,  // may be absent or null; may be left out at the end of the positional form
};

// The field lists. `f(key, alternative key or "", member, kind)`.
template <class R, class F>
void each_field(R& r, F&& f) {
  if constexpr (std::is_same_v<std::remove_const_t<R>, EvalQuestionDto>) {
    f("index", "", r.index, Kind::Required);
    f("date", "", r.date, Kind::Required);
    f("theme", "", r.theme, Kind::Required);
    f("enonce", "", r.enonce, Kind::Required);
    f("reponse", "", r.reponse, Kind::Required);
    f("details", "", r.details, Kind::Trailing);
    f("source", "", r.source, Kind::Trailing);
    f("fromProgression", "", r.fromProgression, Kind::Trailing);
    f("alreadyAssigned", "", r.alreadyAssigned, Kind::Trailing);
    f("sourcePdfPath", "", r.sourcePdfPath, Kind::Trailing);
  } else if constexpr (std::is_same_v<std::remove_const_t<R>, EvalQuestionResultDto>) {
    f("index", "", r.index, Kind::Required);
    f("success", "", r.success, Kind::Required);
    f("partial", "", r.partial, Kind::Required);
    f("failure", "", r.failure, Kind::Required);
  } else if constexpr (std::is_same_v<std::remove_const_t<R>, EvalResultsDto>) {
    f("participants", "", r.participants, Kind::Required);
    f("perQuestion", "per_question", r.perQuestion, Kind::Required);
  } else if constexpr (std::is_same_v<std::remove_const_t<R>, EvaluationDto>) {
    f("id", "", r.id, Kind::Required);
    f("classe", "", r.classe, Kind::Required);
    f("level", "", r.level, Kind::Required);
    f("dateCreated", "date_created", r.dateCreated, Kind::Required);
    f("dateMin", "date_min", r.dateMin, Kind::Required);
    f("dateMax", "date_max", r.dateMax, Kind::Required);
    f("questionCount", "question_count", r.questionCount, Kind::Required);
    f("timePerQuestion", "time_per_question", r.timePerQuestion, Kind::Required);
    f("questions", "", r.questions, Kind::Required);
    f("results", "", r.results, Kind::Optional);
    f("status", "", r.status, Kind::Required);
  } else {
    static_assert(std::is_same_v<std::remove_const_t<R>, EvaluationSummaryDto>);
    f("id", "", r.id, Kind::Required);
    f("classe", "", r.classe, Kind::Required);
    f("level", "", r.level, Kind::Required);
    f("dateCreated", "", r.dateCreated, Kind::Required);
    f("questionCount", "", r.questionCount, Kind::Required);
    f("status", "", r.status, Kind::Required);
  }
}

Presence presence_of(Kind k) {
  switch (k) {
    case Kind::Required: return Presence::Required;
    case Kind::Optional: return Presence::Optional;
    case Kind::Trailing: return Presence::Defaulted;
  }
  return Presence::Required;
}

// Reads a record by its field list, the alternative keys counting as the main key.
template <class R>
Result read_record(const Node& in, R& out, std::string_view expecting) {
  json::Record rec(in, expecting);
  if (in.value().is_array()) {
    each_field(out, [&](std::string_view key, std::string_view, auto& member, Kind kind) {
      rec.custom(key, [&member](const Node& n) { return read_value(n, member); }, presence_of(kind));
    });
    return rec.finish();
  }
  struct Seen {
    std::string_view key, alt;
    Kind kind;
  };
  std::vector<Seen> fields;
  each_field(out, [&](std::string_view key, std::string_view alt, auto& member, Kind kind) {
    if constexpr (requires { member.reset(); }) member.reset();
    auto reader = [&member](const Node& n) { return read_value(n, member); };
    // Presence is checked below in field order, over both keys.
    rec.custom(key, reader, Presence::Optional);
    if (!alt.empty()) rec.custom(alt, reader, Presence::Optional);
    fields.push_back({key, alt, kind});
  });
  if (auto r = rec.finish(); !r) return r;
  for (const auto& f : fields) {
    bool main = rec.seen(f.key);
    bool alt = !f.alt.empty() && rec.seen(f.alt);
    if (main && alt) return std::unexpected(in.duplicate_field(f.key));
  }
  for (const auto& f : fields) {
    if (f.kind != Kind::Required) continue;
    if (!rec.seen(f.key) && (f.alt.empty() || !rec.seen(f.alt))) return std::unexpected(in.missing_field(f.key));
  }
  return {};
}

ordered_json value_of(const std::string& v) { return v; }
ordered_json value_of(std::uint64_t v) { return v; }
ordered_json value_of(std::uint32_t v) { return v; }
ordered_json value_of(bool v) { return v; }
ordered_json value_of(float v) { return json::f32(v); }
template <class T>
  requires requires(const T& t) { to_json(t); }
ordered_json value_of(const T& v) {
  return to_json(v);
}
template <class T>
ordered_json value_of(const std::vector<T>& v) {
  ordered_json a = ordered_json::array();
  for (const auto& e : v) a.push_back(value_of(e));
  return a;
}

template <class R>
ordered_json write_record(const R& r) {
  ordered_json obj = ordered_json::object();
  each_field(r, [&](std::string_view key, std::string_view, const auto& member, Kind) {
    if constexpr (requires { member.has_value(); }) {
      if (member) obj[std::string(key)] = value_of(*member);
    } else {
      obj[std::string(key)] = value_of(member);
    }
  });
  return obj;
}

}  // namespace

Result read_value(const Node& in, EvalQuestionDto& out) {
  return read_record(in, out, "struct EvalQuestionDto");
}
Result read_value(const Node& in, EvalQuestionResultDto& out) {
  return read_record(in, out, "struct EvalQuestionResultDto");
}
Result read_value(const Node& in, EvalResultsDto& out) { return read_record(in, out, "struct EvalResultsDto"); }
Result read_value(const Node& in, EvaluationDto& out) { return read_record(in, out, "struct EvaluationDto"); }

std::expected<EvaluationDto, std::string> read_evaluation_text(std::string_view text) {
  return json::read_text_as<EvaluationDto>(text);
}

std::expected<std::vector<EvalQuestionResultDto>, std::string> read_eval_question_results(
    const nlohmann::json& value) {
  return json::read_json_as<std::vector<EvalQuestionResultDto>>(value);
}

std::expected<EvalQuestionDto, std::string> read_eval_question(const nlohmann::json& value) {
  return json::read_json_as<EvalQuestionDto>(value);
}

ordered_json to_json(const EvalQuestionDto& q) { return write_record(q); }
ordered_json to_json(const EvalQuestionResultDto& r) { return write_record(r); }
ordered_json to_json(const EvalResultsDto& r) { return write_record(r); }
ordered_json to_json(const EvaluationDto& e) { return write_record(e); }
ordered_json to_json(const EvaluationSummaryDto& s) { return write_record(s); }

std::string evaluation_file_text(const EvaluationDto& e) { return json::to_file_text(to_json(e)); }

EvaluationSummaryDto summary_of(const EvaluationDto& e) {
  return {e.id, e.classe, e.level, e.dateCreated, e.questionCount, e.status};
}

}  // namespace vz::models
