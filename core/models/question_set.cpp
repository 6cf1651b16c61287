/*
 * Reads, converts and writes series of questions, which exist as an engine record, as a stored
 * object with "questionN" keys and as a plain list. Stored text becomes a QuestionSetJson, which
 * question_set_to_dto turns into a list by the number in each key, and question_set_from_dto goes
 * the other way. An argument first becomes a RawQuestionSet, which may hold a list or three
 * separate questions, and question_set_from_raw settles which one counts. Readers report failure
 * through their result, and the functions here share no changing state.
 */
#include "core/models/question_set.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/util/utf8.hpp"

namespace vz::models {

namespace {

using json::Node;
using json::Presence;
using json::Result;

// An optional text or flag that may be left out at the end of the array form; null is "none".
template <class T>
std::function<Result(const Node&)> optional_reader(std::optional<T>& out) {
  // The returned function keeps a reference to out, so the optional must outlive the record reader
  // that calls it.
  return [&out](const Node& n) { return json::read_value(n, out); };
}

constexpr std::string_view kQuestionsExpecting = "un objet de clés \"questionN\"";

// The index of a tag in this table is cast straight to IconMode::Kind, so the order here must
// follow the order of the enumerators. Adding a kind means changing both, and variant_expecting as
// well.
constexpr std::array<std::string_view, 4> kIconTags = {"random_app", "random_latex", "manual", "none"};

std::string_view variant_expecting(IconMode::Kind k) {
  switch (k) {
    case IconMode::Kind::RandomApp: return "struct variant IconMode::RandomApp";
    case IconMode::Kind::RandomLatex: return "struct variant IconMode::RandomLatex";
    case IconMode::Kind::Manual: return "struct variant IconMode::Manual";
    case IconMode::Kind::Disabled: return "unit variant IconMode::Disabled";
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------- engine records

QuestionSet question_set_new(std::string classe, std::string date) {
  QuestionSet s;
  s.classe = std::move(classe);
  s.date = std::move(date);
  s.questions.resize(3);
  return s;
}

std::vector<SingleQuestion> keep_first_twenty(std::vector<SingleQuestion> questions) {
  // Only shortens: a list below the limit keeps its length and is not padded.
  if (questions.size() > kMaxQuestions) questions.resize(kMaxQuestions);
  return questions;
}

QuestionSet question_set_from_list(std::string classe, std::string date, std::vector<SingleQuestion> questions) {
  QuestionSet s;
  s.classe = std::move(classe);
  s.date = std::move(date);
  s.questions = keep_first_twenty(std::move(questions));
  return s;
}

// Several spellings can give one number: "question7", "question+7" and "question07" all read as 7.
// "question", "question0" and "question7a" give nothing. Callers must therefore expect two keys of
// one object to claim the same place.
std::optional<std::uint64_t> parse_question_key(std::string_view name) {
  constexpr std::string_view prefix = "question";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so v * 10 + d cannot wrap around; a number too large for
    // 64 bits is refused rather than read as a small one.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Zero is refused because callers use the number minus 1 as an array index.
  if (v == 0) return std::nullopt;
  return v;
}

json::Result read_value(const Node& in, SingleQuestion& out) {
  return json::read_fields(in, out, "struct SingleQuestion", [](auto& r, auto&& f) {
    VZ_FIELDS(f, r, enonce, reponse, details, theme);
    constexpr auto later = Presence::Defaulted;  // fields the first files did not hold
    f("prompt", r.prompt, later);
    f("enonce_katex", r.enonce_katex, later);
    f("reponse_katex", r.reponse_katex, later);
    f("details_katex", r.details_katex, later);
    f("katex_compatible", r.katex_compatible, later);
  });
}

std::expected<SingleQuestion, std::string> read_single_question(const Node& in) {
  SingleQuestion q;
  if (auto r = read_value(in, q); !r) return std::unexpected(r.error());
  return q;
}

std::expected<std::vector<SingleQuestion>, std::string> read_questions_object(const Node& in) {
  if (!in.value().is_object()) return std::unexpected(in.invalid_type(kQuestionsExpecting));
  // Only numbers 1..20 are ever held: a key such as question4000000000 needs no room.
  std::array<std::optional<SingleQuestion>, kMaxQuestions> held;
  std::uint64_t highest = 0;
  for (const auto& [key, value] : in.value().items()) {
    SingleQuestion q;
    // The value is read before its key is judged, so a malformed question fails the whole object
    // even under a key that is then ignored.
    if (auto r = read_value(in.child(value), q); !r) return std::unexpected(r.error());
    auto n = parse_question_key(key);
    if (!n) continue;
    if (*n > highest) highest = *n;
    // When two keys give the same number, the one met later replaces the earlier one.
    if (*n <= kMaxQuestions) held[*n - 1] = std::move(q);
  }
  // The highest number sets the length and gaps are filled with default questions: question1 and
  // question3 alone give three entries, the second one empty. A number above the limit is not held
  // but still counts, so question25 alone gives a full list of 20 empty questions.
  std::size_t len = highest < kMaxQuestions ? static_cast<std::size_t>(highest) : kMaxQuestions;
  std::vector<SingleQuestion> list(len);
  for (std::size_t i = 0; i < len; ++i)
    if (held[i]) list[i] = std::move(*held[i]);
  return list;
}

// Accepts two forms: an array whose first element is the tag and whose next one is the variant's
// value, or an object with the tag under "type". The tag is settled first in both, because it
// decides which field is read and whether one is needed.
json::Result read_value(const Node& in, IconMode& out) {
  out = IconMode{};
  const auto& v = in.value();
  constexpr std::string_view expecting = "internally tagged enum IconMode";
  std::size_t tag = 0;
  if (v.is_array()) {
    if (v.empty()) return std::unexpected(in.missing_field("type"));
    auto t = json::read_variant(in.child(v[0]), kIconTags, expecting);
    if (!t) return std::unexpected(t.error());
    tag = *t;
    out.kind = static_cast<IconMode::Kind>(tag);
    // Counts what follows the tag: ["random_app"] has 0 fields and leaves the directory unset,
    // ["manual"] is refused for lack of a path, and ["none", "x"] is refused for having one too
    // many.
    std::size_t fields = v.size() - 1;
    switch (out.kind) {
      case IconMode::Kind::RandomApp:
      case IconMode::Kind::RandomLatex:
        if (fields > 1) return std::unexpected(in.invalid_length(fields, "fewer elements in array"));
        if (fields == 1) return json::read_value(in.child(v[1]), out.directory);
        return {};
      case IconMode::Kind::Manual:
        if (fields == 0) return std::unexpected(in.invalid_length(0, "struct variant IconMode::Manual with 1 element"));
        if (fields > 1) return std::unexpected(in.invalid_length(fields, "fewer elements in array"));
        return json::read_value(in.child(v[1]), out.path);
      case IconMode::Kind::Disabled:
        if (fields > 0) return std::unexpected(in.invalid_length(fields, "fewer elements in array"));
        return {};
    }
    return {};
  }
  auto t = json::read_tag(in, "type", expecting);
  if (!t) return std::unexpected(t.error());
  bool known = false;
  for (std::size_t i = 0; i < kIconTags.size(); ++i)
    if (*t == kIconTags[i]) {
      tag = i;
      known = true;
    }
  if (!known) return std::unexpected(in.unknown_variant(*t, kIconTags));
  out.kind = static_cast<IconMode::Kind>(tag);
  switch (out.kind) {
    case IconMode::Kind::RandomApp:
    case IconMode::Kind::RandomLatex: {
      json::Record r(in, variant_expecting(out.kind));
      r.keyed_only().custom("directory", optional_reader(out.directory), Presence::Defaulted);
      return r.finish();
    }
    case IconMode::Kind::Manual: {
      json::Record r(in, variant_expecting(out.kind));
      r.keyed_only().required("path", out.path);
      return r.finish();
    }
    // Returns without looking at the other keys, so an object tagged "none" is accepted whatever
    // else it holds.
    case IconMode::Kind::Disabled: return {};
  }
  return {};
}

json::Result read_value(const Node& in, IconConfig& out) {
  return json::read_fields(in, out, "struct IconConfig", [](auto& r, auto&& f) {
    f("mode", r.mode, Presence::Defaulted);
    f("selected_path", r.selected_path, Presence::Defaulted);
  });
}

json::Result read_value(const Node& in, QuestionSet& out) {
  // Starts from an empty set, so values from an earlier use of out cannot survive in fields the
  // input leaves out.
  out = QuestionSet{};
  json::Record r(in, "struct QuestionSet");
  r.required("classe", out.classe)
      .required("date", out.date)
      .custom(
          "questions",
          [&out](const Node& n) -> Result {
            auto list = read_questions_object(n);
            if (!list) return std::unexpected(list.error());
            out.questions = std::move(*list);
            return {};
          },
          Presence::Required)
      .custom("icon_config", optional_reader(out.icon_config), Presence::Defaulted);
  return r.finish();
}

std::expected<QuestionSet, std::string> read_question_set_text(std::string_view text) {
  return json::read_text_as<QuestionSet>(text);
}

// ---------------------------------------------------------------- stored and list forms

namespace {

// The stored question and the series (questions as a list or under their "questionN" keys).
constexpr auto dto_fields = [](auto& r, auto&& f) {
  // This one list serves both reading and writing: a field added here is at once expected in the
  // input and present in the output, at this place in the order.
  VZ_FIELDS(f, r, theme, enonce, reponse, details, prompt);
  f("sty_source", r.sty_source, Presence::Defaulted);
};
// Works for the list and the keyed form alike, since only the type of the questions member differs
// between them.
constexpr auto set_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, classe, date, questions); };
// The stored series: the list form's fields, then who made it and what it was drawn from.
constexpr auto stored_set_fields = [](auto& r, auto&& f) {
  // Used for writing only. The reader of QuestionSetJson names the same fields itself because its
  // questions need their own reader, so a field added here must be added there too.
  set_fields(r, f);
  f("origin", r.origin, Presence::KeyedOnly);
  f("drawn_from", r.drawn_from, Presence::KeyedOnly);
};

}  // namespace

json::Result read_value(const Node& in, SingleQuestionDto& out) {
  return json::read_fields(in, out, "struct SingleQuestionDto", dto_fields);
}

namespace {

// A question of a stored series: one saved without its "prompt" (by hand, by an older version)
// reads with an empty one; every other rule, and the positional form, are those of the question
// record.
constexpr auto stored_dto_fields = [](auto& r, auto&& f) {
  // Repeats dto_fields except for the looser rule on "prompt"; a change to the fields of a
  // question has to be made in both lists.
  VZ_FIELDS(f, r, theme, enonce, reponse, details);
  f("prompt", r.prompt, Presence::Defaulted);
  f("sty_source", r.sty_source, Presence::Defaulted);
};

json::Result read_stored_questions(const Node& in, std::map<std::string, SingleQuestionDto>& out) {
  if (!in.value().is_object()) return std::unexpected(in.invalid_type("a map"));
  // Filled aside and moved into out at the end, so a question that fails to read leaves out as it
  // was.
  std::map<std::string, SingleQuestionDto> items;
  for (const auto& [key, e] : in.value().items()) {
    SingleQuestionDto q;
    const Node item = in.child(e);
    auto r = item.value().is_object() ? json::read_fields(item, q, "struct SingleQuestionDto", stored_dto_fields)
                                      : read_value(item, q);
    if (!r) return r;
    // Keys are stored as they are, without checking that they are of the "questionN" kind;
    // question_set_to_dto later passes over those that are not.
    items.insert_or_assign(key, std::move(q));
  }
  out = std::move(items);
  return {};
}

}  // namespace

json::Result read_value(const Node& in, QuestionSetJson& out) {
  out = QuestionSetJson{};
  json::Record r(in, "struct QuestionSetJson");
  r.required("classe", out.classe)
      .required("date", out.date)
      .custom("questions", [&out](const Node& n) { return read_stored_questions(n, out.questions); },
              Presence::Required)
      .custom("origin", [&out](const Node& n) { return read_value(n, out.origin); }, Presence::KeyedOnly)
      .custom("drawn_from", [&out](const Node& n) { return read_value(n, out.drawn_from); }, Presence::KeyedOnly);
  return r.finish();
}

// The list and the three single questions may each be absent, and reading does not object when
// both or neither are given. question_set_from_raw makes the choice.
json::Result read_value(const Node& in, RawQuestionSet& out) {
  return json::read_fields(in, out, "struct Raw", [](auto& r, auto&& f) {
    VZ_FIELDS(f, r, classe, date);
    constexpr auto may_lack = Presence::Defaulted;
    f("questions", r.questions, may_lack);
    f("question1", r.question1, may_lack);
    f("question2", r.question2, may_lack);
    f("question3", r.question3, may_lack);
  });
}

std::expected<SingleQuestionDto, std::string> read_single_question_dto(const nlohmann::json& value) {
  return json::read_json_as<SingleQuestionDto>(value);
}

std::expected<QuestionSetJson, std::string> read_question_set_json_text(std::string_view text) {
  return json::read_text_as<QuestionSetJson>(text);
}

std::expected<RawQuestionSet, std::string> read_raw_question_set(const nlohmann::json& value) {
  return json::read_json_as<RawQuestionSet>(value);
}

// Not the opposite of is_filled_question: a question with only details is neither blank nor
// filled. Neither test looks at the prompt, so a question holding nothing but a prompt is blank.
bool is_blank_question(const SingleQuestionDto& q) {
  return util::is_blank(q.theme) && util::is_blank(q.enonce) && util::is_blank(q.reponse) &&
         util::is_blank(q.details);
}

bool is_filled_question(const SingleQuestionDto& q) {
  return !util::is_blank(q.theme) || !util::is_blank(q.enonce) || !util::is_blank(q.reponse);
}

SeriesOrigin series_origin(const QuestionSetJson& set) {
  // A recorded origin settles the matter, and any value other than kOriginBatch counts as Hand.
  // The prompts are examined only when none is recorded.
  if (set.origin) return *set.origin == kOriginBatch ? SeriesOrigin::Batch : SeriesOrigin::Hand;
  bool drawn = false;
  for (const auto& [key, q] : set.questions) {
    if (is_blank_question(q)) continue;
    // One question with content but no template prompt makes the whole series Hand. Two template
    // questions and a blank third give Batch, since blanks are passed over; a series of blanks
    // only gives Hand because drawn stays false.
    if (!q.prompt.starts_with("template:")) return SeriesOrigin::Hand;
    drawn = true;
  }
  return drawn ? SeriesOrigin::Batch : SeriesOrigin::Hand;
}

std::uint8_t count_filled_questions(const QuestionSetJson& set) {
  unsigned n = 0;
  // Stops at 255 so that the narrowing below cannot wrap to a small count. Questions under any key
  // are counted, even those that question_set_to_dto would drop.
  for (const auto& [key, q] : set.questions)
    if (is_filled_question(q) && n < 255) ++n;
  return static_cast<std::uint8_t>(n);
}

QuestionSetDto question_set_from_raw(RawQuestionSet raw) {
  QuestionSetDto dto;
  dto.classe = std::move(raw.classe);
  dto.date = std::move(raw.date);
  // A given list wins over question1 to question3 and is kept as received, with its blanks and its
  // full length.
  if (raw.questions) {
    dto.questions = std::move(*raw.questions);
    return dto;
  }
  dto.questions.push_back(raw.question1 ? std::move(*raw.question1) : SingleQuestionDto{});
  dto.questions.push_back(raw.question2 ? std::move(*raw.question2) : SingleQuestionDto{});
  dto.questions.push_back(raw.question3 ? std::move(*raw.question3) : SingleQuestionDto{});
  auto has_filled = [&] {
    for (const auto& q : dto.questions)
      if (!is_blank_question(q)) return true;
    return false;
  };
  // Drops blanks from the end only, so the remaining questions keep their numbers: blank, filled,
  // blank becomes blank, filled. When all three are blank has_filled is false and the three stay,
  // which keeps an empty form at its usual size.
  while (dto.questions.size() > 1 && is_blank_question(dto.questions.back()) && has_filled())
    dto.questions.pop_back();
  return dto;
}

std::expected<QuestionSetDto, std::string> read_question_set_argument(const nlohmann::json& value) {
  auto raw = read_raw_question_set(value);
  if (!raw) return std::unexpected(raw.error());
  return question_set_from_raw(std::move(*raw));
}

QuestionSetDto question_set_to_dto(QuestionSetJson stored) {
  QuestionSetDto dto;
  dto.classe = std::move(stored.classe);
  dto.date = std::move(stored.date);
  // A stored series holds at most 20 questions; higher numbers are dropped (without asking for
  // room for them), as the engine record does.
  std::array<std::optional<SingleQuestionDto>, kMaxQuestions> held;
  std::uint64_t highest = 0;
  // The map runs in text order, where "question10" comes before "question2", so each question is
  // placed by its parsed number and not by its turn. If "question07" and "question7" both exist,
  // the second comes later and wins.
  for (auto& [key, q] : stored.questions) {
    auto n = parse_question_key(key);
    if (!n) continue;
    if (*n > highest) highest = *n;
    if (*n <= kMaxQuestions) held[*n - 1] = std::move(q);
  }
  // As in read_questions_object, the highest number sets the length: a series with only question2
  // gives two entries, the first one empty.
  std::size_t len = highest < kMaxQuestions ? static_cast<std::size_t>(highest) : kMaxQuestions;
  dto.questions.resize(len);
  for (std::size_t i = 0; i < len; ++i)
    if (held[i]) dto.questions[i] = std::move(*held[i]);
  return dto;
}

QuestionSetJson question_set_from_dto(const QuestionSetDto& dto) {
  QuestionSetJson stored;
  stored.classe = dto.classe;
  stored.date = dto.date;
  // Numbers start at 1, so index 0 becomes "question1". No limit applies here: a 21st question is
  // written out, but question_set_to_dto drops it when the series is turned back into a list.
  // origin and drawn_from keep their defaults and are left to the caller.
  for (std::size_t i = 0; i < dto.questions.size(); ++i)
    stored.questions.emplace("question" + json::number_text(static_cast<std::uint64_t>(i + 1)), dto.questions[i]);
  return stored;
}

// sty_source is not carried over, and the KaTeX fields of the result keep their defaults.
SingleQuestion question_from_dto(const SingleQuestionDto& dto) {
  SingleQuestion q;
  q.enonce = dto.enonce;
  q.reponse = dto.reponse;
  q.details = dto.details;
  q.theme = dto.theme;
  q.prompt = dto.prompt;
  return q;
}

std::vector<SingleQuestion> questions_from_dtos(const std::vector<SingleQuestionDto>& dtos) {
  std::vector<SingleQuestion> out;
  out.reserve(dtos.size());
  for (const auto& d : dtos) out.push_back(question_from_dto(d));
  return out;
}

// Takes the set by value and moves its texts out. Only the five texts of a question pass on: the
// KaTeX fields and the set's icon_config are dropped, while blank questions keep their place.
QuestionSetDto new_question_set_record(QuestionSet set) {
  QuestionSetDto dto;
  dto.classe = std::move(set.classe);
  dto.date = std::move(set.date);
  dto.questions.reserve(set.questions.size());
  for (auto& q : set.questions) {
    SingleQuestionDto d;
    d.theme = std::move(q.theme);
    d.enonce = std::move(q.enonce);
    d.reponse = std::move(q.reponse);
    d.details = std::move(q.details);
    d.prompt = std::move(q.prompt);
    dto.questions.push_back(std::move(d));
  }
  return dto;
}

nlohmann::ordered_json to_ordered_json(const SingleQuestionDto& q) { return json::write_fields(q, dto_fields); }
nlohmann::ordered_json to_ordered_json(const QuestionSetDto& set) { return json::write_fields(set, set_fields); }
nlohmann::ordered_json to_ordered_json(const QuestionSetJson& set) { return json::write_fields(set, stored_set_fields); }
// nlohmann::json sorts its keys, so the field order set by the lists above is lost in this form;
// text whose order matters is written from the ordered one.
nlohmann::json to_json_value(const SingleQuestionDto& q) { return json::to_generic(to_ordered_json(q)); }
nlohmann::json to_json_value(const QuestionSetDto& set) { return json::to_generic(to_ordered_json(set)); }

std::string write_compact(const SingleQuestionDto& q) { return json::to_compact_text(to_ordered_json(q)); }
std::string write_compact(const QuestionSetDto& set) { return json::to_compact_text(to_ordered_json(set)); }

std::string write_question_set_json(const QuestionSetJson& set) { return json::to_file_text(to_ordered_json(set)); }

}  // namespace vz::models
