/*
 * Checks how question sets are read from JSON, written back and converted between their forms,
 * mostly through tables pairing an input with a result or a fragment of the error text. A set
 * takes three forms: the record, read from numbered keys such as question2; the stored form, which
 * keeps those keys in a sorted map; and the list form, where position replaces the key. The tests
 * go from single keys and questions to whole sets, then through the stored form to the list and
 * back, and end with the questionSet argument. Error wording and exact output text are therefore
 * part of what is held fixed.
 */
#include "core/models/question_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz::models {
namespace {

// A question whose texts are all `tag` (engine form).
std::string q(const std::string& tag) {
  // The tag goes in unescaped, so it must hold no quote or backslash. It lands in enonce, the one
  // member keyed_list reports.
  return R"({"enonce":")" + tag + R"(","reponse":"r","details":"d","theme":"t"})";
}

// The `enonce` of each question of a keyed list ("" for an empty question), or the error.
std::string keyed_list(const std::string& questions_object) {
  // The argument is spliced in as raw JSON, which lets the refusal cases pass `[]` or `null` where
  // an object belongs.
  auto set = read_question_set_text(R"({"classe":"6A","date":"15_09_2025","questions":)" + questions_object + "}");
  if (!set) return "error: " + set.error();
  std::string out;
  // Each entry ends with a comma and an empty one shows as "_", so an empty list ("") differs from
  // a list holding one empty question ("_,").
  for (const auto& e : set->questions) out += (e.enonce.empty() ? "_" : e.enonce) + ",";
  return out;
}

// The number in a key gives the position, counted from 1, and gaps are filled with empty
// questions: question3 alone gives "_,_,A,". When two keys name the same position, the later one
// in the text wins, so question1 then question01 gives "B,". A number past twenty still stretches
// the list, but to twenty entries and without its own question. 18446744073709551616 no longer
// fits in 64 bits, so it is not a key and the list stays empty.
TEST(QuestionRecord, KeyedListFollowsDocumentOrderAndKeepsTwenty) {
  struct Case {
    std::string object;
    std::string expected;
  };
  // Together with the one entry written before it in a case, this makes the full twenty.
  std::string nineteen_empty;
  for (int i = 0; i < 19; ++i) nineteen_empty += "_,";
  const std::vector<Case> cases = {
      {"{\"question2\":" + q("A") + ",\"question1\":" + q("B") + "}", "B,A,"},
      {"{\"question3\":" + q("A") + "}", "_,_,A,"},
      {"{\"question1\":" + q("A") + ",\"question01\":" + q("B") + "}", "B,"},
      {"{\"question01\":" + q("B") + ",\"question1\":" + q("A") + "}", "A,"},
      {"{\"question+2\":" + q("A") + "}", "_,A,"},
      {"{\"question1\":" + q("A") + ",\"question25\":" + q("B") + "}", "A," + nineteen_empty},
      {"{\"question21\":" + q("A") + "}", "_," + nineteen_empty},
      {"{\"question18446744073709551615\":" + q("A") + "}", "_," + nineteen_empty},
      // Far beyond the list: no room is asked for, the list stays at 20 entries.
      {"{\"question4000000000\":" + q("A") + "}", "_," + nineteen_empty},
      {"{\"question18446744073709551616\":" + q("A") + "}", ""},
      {"{}", ""},
      {"{\"note\":" + q("A") + "}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(keyed_list(c.object), c.expected) << c.object;
}

TEST(QuestionRecord, NamesThatAreNotQuestionKeys) {
  // One plus sign and leading zeros are allowed before the digits. A minus, a second plus, a
  // space, a trailing letter, a capital Q, no digits or a value of zero means the name is not a
  // key.
  for (const char* name : {"question-2", "question", "question+", "Question1", "question1a", "question0", "question00",
                           "question 1", "question1 ", "question++1", "question18446744073709551616"})
    EXPECT_FALSE(parse_question_key(name).has_value()) << name;
  EXPECT_EQ(parse_question_key("question+007"), 7u);
  // The largest unsigned 64-bit value is still accepted; the number one above it is in the refused
  // names, so the parser must detect overflow and not wrap round to 0.
  EXPECT_EQ(parse_question_key("question18446744073709551615"), 18446744073709551615ull);
}

// A member that is not a question key still has its value read as a question. That is why
// `"count":3` refuses the whole set even beside a valid question1, while a well-formed question
// under "note" in the previous test is merely left out.
TEST(QuestionRecord, KeyedListRefusals) {
  struct Case {
    std::string object;
    std::string part;
  };
  const std::vector<Case> cases = {
      {"{\"question1\":" + q("A") + ",\"count\":3}", "expected struct SingleQuestion"},
      {"{\"question1\":" + q("A") + ",\"meta\":{}}", "missing field `enonce`"},
      {"[]", "expected un objet de clés \"questionN\""},
      {"null", "expected un objet de clés \"questionN\""},
  };
  for (const auto& c : cases) {
    auto got = keyed_list(c.object);
    EXPECT_NE(got.find(c.part), std::string::npos) << c.object << " -> " << got;
    // keyed_list returns one string for both outcomes, so the prefix is what proves the set was
    // refused.
    EXPECT_TRUE(got.starts_with("error")) << c.object;
  }
}

// A question can be an object, with members in free order, or an array read by position. A null is
// refused for prompt but accepted for enonce_katex and katex_compatible, though prompt may be left
// out altogether. In the array form four elements are enough, three are too few and ten are too
// many for the nine fields.
TEST(QuestionRecord, SingleQuestionForms) {
  struct Case {
    std::string text;
    std::string error_part;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {R"({"enonce":"e","reponse":"r","details":"d","theme":"t"})", ""},
      {R"({"enonce":"e","reponse":"r","details":"d","theme":"t","prompt":null})", "invalid type: null"},
      {R"({"enonce":"e","reponse":"r","details":"d","theme":"t","enonce_katex":null,"katex_compatible":null})", ""},
      {R"({"enonce":"e","reponse":"r","details":"d","theme":"t","katex_compatible":"true"})", "invalid type"},
      {R"({"enonce":"e","reponse":"r"})", "missing field `details`"},
      {R"({"enonce":"e","enonce":"f","reponse":"r","details":"d","theme":"t"})", "duplicate field `enonce`"},
      {R"({"theme":"t","enonce":"e","reponse":"r","details":"d","prompt":"p","sty_source":"x.sty"})", ""},
      {R"(["e","r","d","t"])", ""},
      {R"(["e","r","d"])", "expected struct SingleQuestion with 9 elements"},
      {R"(["e","r","d","t","p",null,null,null,null,"x"])", "invalid length 10"},
      {R"("e")", "expected struct SingleQuestion"},
  };
  for (const auto& c : cases) {
    auto doc = json::parse_document(c.text);
    // Each text must parse, even the one with enonce twice, so that the refusals below come from
    // the question reader and not from the JSON parser.
    ASSERT_TRUE(doc) << c.text;
    auto r = read_single_question(json::Node(*doc));
    if (c.error_part.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
  }
  auto doc = json::parse_document(R"(["e","r","d","t"])");
  auto arr = read_single_question(json::Node(*doc));
  ASSERT_TRUE(arr);
  // The array fills enonce, reponse, details and theme in that order; the five fields after them
  // keep their empty values.
  EXPECT_EQ(*arr, (SingleQuestion{"e", "r", "d", "t", "", {}, {}, {}, {}}));
}

// An absent icon_config and a null one both mean no choice, whereas `{}` gives a default
// IconConfig. The mode is selected by its type, which may come after the other members of an
// object but comes first in an array: `["random_latex","dir"]` sets the directory to "dir".
// Members the chosen mode has no use for are ignored, as with directory under "none".
TEST(QuestionSetRecord, IconChoice) {
  struct Case {
    std::string icon;  // the value of icon_config, or "" for none
    std::string error_part;
    std::optional<IconConfig> expected;
  };
  // Left at its defaults on purpose: this is the value `{}` must give.
  IconConfig random_app;
  IconConfig disabled;
  disabled.mode.kind = IconMode::Kind::Disabled;
  IconConfig manual;
  manual.mode.kind = IconMode::Kind::Manual;
  manual.mode.path = "/i.png";
  manual.selected_path = "s";
  IconConfig latex;
  latex.mode.kind = IconMode::Kind::RandomLatex;
  latex.mode.directory = "dir";
  const std::vector<Case> cases = {
      {"", "", std::nullopt},
      {"null", "", std::nullopt},
      {"{}", "", random_app},
      {R"({"mode":null})", "internally tagged enum IconMode", std::nullopt},
      {R"({"mode":{"type":"none","directory":"x"}})", "", disabled},
      {R"({"mode":{"path":"/i.png","type":"manual"},"selected_path":"s"})", "", manual},
      {R"({"mode":{"type":"manual"}})", "missing field `path`", std::nullopt},
      {R"({"mode":{"type":"Manual","path":"p"}})", "unknown variant", std::nullopt},
      {R"({"mode":{"directory":"dir"}})", "missing field `type`", std::nullopt},
      {R"({"mode":{"type":"none","type":"none"}})", "duplicate field `type`", std::nullopt},
      {R"({"mode":["random_latex","dir"]})", "", latex},
      {R"({"mode":["manual"]})", "struct variant IconMode::Manual with 1 element", std::nullopt},
      {R"({"mode":[]})", "missing field `type`", std::nullopt},
  };
  for (const auto& c : cases) {
    // The raw text leaves the outer object open, so that icon_config can be added before the
    // closing brace.
    std::string text = R"({"classe":"6A","date":"d","questions":{})" +
                       (c.icon.empty() ? std::string() : ",\"icon_config\":" + c.icon) + "}";
    auto set = read_question_set_text(text);
    if (!c.error_part.empty()) {
      ASSERT_FALSE(set) << c.icon;
      EXPECT_NE(set.error().find(c.error_part), std::string::npos) << c.icon << " -> " << set.error();
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a set that was accepted.
      ASSERT_TRUE(set) << c.icon << ": " << set.error();
      EXPECT_EQ(set->icon_config, c.expected) << c.icon;
    }
  }
}

// Member names are case-sensitive, so "Classe" does not stand in for classe. By position, two
// elements are too few and three are enough, although the struct has four.
TEST(QuestionSetRecord, SetShapes) {
  EXPECT_NE(read_question_set_text(R"({"questions":{}})").error().find("missing field `classe`"), std::string::npos);
  EXPECT_NE(read_question_set_text(R"({"Classe":"6A","date":"d","questions":{}})").error().find("missing field `classe`"),
            std::string::npos);
  EXPECT_NE(read_question_set_text(R"(["6A","d"])").error().find("struct QuestionSet with 4 elements"),
            std::string::npos);
  EXPECT_TRUE(read_question_set_text(R"(["6A","d",{}])"));

  auto fresh = question_set_new("5eme A", "15_09_2025");
  // A new set starts with three empty questions and no icon choice.
  EXPECT_EQ(fresh.questions, std::vector<SingleQuestion>(3));
  EXPECT_FALSE(fresh.icon_config);
  // Building from a list applies the same limit as reading keys: 25 questions are cut to 20.
  EXPECT_EQ(question_set_from_list("c", "d", std::vector<SingleQuestion>(25)).questions.size(), 20u);
}

// ---------------------------------------------------------------- stored and list forms

std::string dto_q(const std::string& enonce) {
  // Differs from q by the added prompt, and puts theme first, as the stored form writes it. The
  // enonce is again pasted in unescaped.
  return R"({"theme":"t","enonce":")" + enonce + R"(","reponse":"r","details":"d","prompt":"p"})";
}

std::string enonces(const QuestionSetDto& d) {
  std::string out;
  // Same notation as keyed_list, so a gap in the numbering stays visible as "_".
  for (const auto& e : d.questions) out += (e.enonce.empty() ? "_" : e.enonce) + ",";
  return out;
}

// The number in the key decides the position; the sorted order of the keys matters when several of
// them name the same position. '+' sorts before '0' and '0' before '3', so question+3, question003
// and question3 are placed in that order and each replaces the one before.
TEST(StoredForm, ToListFollowsByteOrderOfKeys) {
  struct Case {
    std::string questions;
    std::string expected;
  };
  // In the first case question10 lands at position ten, with seven blanks for the missing 3 to 9.
  // Keys that carry no valid number are dropped without an error, and a key written twice keeps
  // its later value.
  const std::vector<Case> cases = {
      {"{\"question2\":" + dto_q("2") + ",\"question10\":" + dto_q("10") + ",\"question1\":" + dto_q("1") + "}",
       "1,2,_,_,_,_,_,_,_,10,"},
      {"{\"question0\":" + dto_q("x") + ",\"question\":" + dto_q("x") + ",\"q1\":" + dto_q("x") +
           ",\"question-1\":" + dto_q("x") + ",\"Question1\":" + dto_q("x") + ",\"question1a\":" + dto_q("x") + "}",
       ""},
      // Of question+3, question003 and question3 the one sorting last (question3) wins.
      {"{\"question3\":" + dto_q("c") + ",\"question+3\":" + dto_q("plus") + ",\"question003\":" + dto_q("zeros") + "}",
       "_,_,c,"},
      {"{\"question1\":" + dto_q("first") + ",\"question1\":" + dto_q("later") + "}", "later,"},
      {"{\"note\":" + dto_q("x") + "}", ""},
      {"{}", ""},
      // A stored key far beyond the records' twenty questions asks for no room.
      {"{\"question4000000000\":" + dto_q("x") + ",\"question2\":" + dto_q("2") + "}",
       "_,2,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,"},
  };
  for (const auto& c : cases) {
    auto s = read_question_set_json_text(R"({"classe":"6A","date":"d","questions":)" + c.questions + "}");
    ASSERT_TRUE(s) << c.questions << ": " << s.error();
    EXPECT_EQ(enonces(question_set_to_dto(std::move(*s))), c.expected) << c.questions;
  }
}

// Values are checked whatever their key, so `"note":3` is refused although a note would not reach
// the list. An array of four, enough for a SingleQuestion, is too short for a stored question.
// Unlike a repeated question key, a repeated classe is an error.
TEST(StoredForm, Refusals) {
  struct Case {
    std::string text;
    std::string part;
  };
  const std::vector<Case> cases = {
      {R"({"classe":"6A","date":"d"})", "missing field `questions`"},
      {R"({"classe":"6A","date":"d","questions":{"note":3}})", "invalid type: integer `3`"},
      {R"({"classe":"6A","date":"d","questions":{"question1":["t","e","r","d"]}})",
       "struct SingleQuestionDto with 6 elements"},
      {R"(["6A","d"])", "struct QuestionSetJson with 3 elements"},
      {R"("x")", "expected struct QuestionSetJson"},
      {R"({"classe":"6A","classe":"6B","date":"d","questions":{}})", "duplicate field `classe`"},
  };
  for (const auto& c : cases) {
    auto s = read_question_set_json_text(c.text);
    // Stops the test here on an accepted set, which would have no error to read below.
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().find(c.part), std::string::npos) << c.text << " -> " << s.error();
  }
}

TEST(StoredForm, WrittenFormAndRoundTrip) {
  QuestionSetDto dto{"5eme A", "15_09_2025", {}};
  // Twelve questions bring in two-digit numbers, where text order and number order part:
  // question10 to question12 are written before question2. The fields are theme, enonce, reponse,
  // details, prompt and sty_source, not the order of SingleQuestion, which starts with enonce.
  for (int i = 1; i <= 12; ++i) dto.questions.push_back({"t", "q" + std::to_string(i), "r", "d", "", std::nullopt});
  // One question with a source and eleven without make the round trip cover both cases.
  dto.questions[0].sty_source = "tpl.sty";
  auto stored = question_set_from_dto(dto);
  std::string text = write_question_set_json(stored);
  std::vector<std::string> order;
  // Collects the names in the order they were written. `at` is the opening quote, and the name
  // runs to the next quote: for "question10" that quote is 11 places on, so 11 - 1 = 10 characters
  // are taken. The search also matches the "questions" member itself, hence the first entry
  // expected below.
  for (std::size_t at = text.find("\"question"); at != std::string::npos; at = text.find("\"question", at + 1))
    order.push_back(text.substr(at + 1, text.find('"', at + 1) - at - 1));
  EXPECT_EQ(order, (std::vector<std::string>{"questions", "question1", "question10", "question11", "question12",
                                             "question2", "question3", "question4", "question5", "question6",
                                             "question7", "question8", "question9"}));
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_TRUE(text.starts_with("{\n  \"classe\": \"5eme A\",\n  \"date\": \"15_09_2025\",\n  \"questions\": {\n"));
  auto back = read_question_set_json_text(text);
  ASSERT_TRUE(back) << back.error();
  // Equality holds although the text lists question10 before question2, because the conversion
  // places questions by number.
  EXPECT_EQ(question_set_to_dto(*back), dto);

  // sty_source: null reads as absent and is not written; unknown members are dropped.
  auto one = read_single_question_dto(nlohmann::json::parse(
      R"({"theme":"t","enonce":"e","reponse":"r","details":"d","prompt":"","sty_source":null,"enonce_katex":"k"})"));
  ASSERT_TRUE(one);
  // write_compact keeps the declared order, theme first, while the JSON value on the next line
  // dumps its keys alphabetically. Code that compares texts must not mix the two.
  EXPECT_EQ(write_compact(*one), R"({"theme":"t","enonce":"e","reponse":"r","details":"d","prompt":""})");
  EXPECT_EQ(to_json_value(*one).dump(), R"({"details":"d","enonce":"e","prompt":"","reponse":"r","theme":"t"})");
  EXPECT_EQ(write_compact(QuestionSetDto{"c", "d", {}}), R"({"classe":"c","date":"d","questions":[]})");

  auto fresh = new_question_set_record(question_set_new("6A", "d"));
  EXPECT_EQ(fresh.questions, std::vector<SingleQuestionDto>(3));
}

// Who made a stored series: "origin" when written, else what the questions' prompts tell. The key is
// the stored form's only: a series without it is written exactly as before, and the list form
// never carries it.
TEST(StoredForm, OriginKeyAndWhatOlderSeriesTell) {
  // The last two members are origin and drawn_from. Both are empty here, and neither name may
  // appear in the written text.
  QuestionSetJson older{"6A", "15_09_2025", {{"question1", {"t", "e", "r", "", "", std::nullopt}}}, {}, {}};
  const std::string text = write_question_set_json(older);
  EXPECT_EQ(text.find("origin"), std::string::npos);
  EXPECT_EQ(text.find("drawn_from"), std::string::npos);
  // A copy that differs in those two members alone, so the later comparison of list forms shows
  // that they are what the conversion drops.
  QuestionSetJson marked = older;
  marked.origin = std::string(kOriginBatch);
  marked.drawn_from = std::map<std::string, std::string>{{"a.sty", "ab12"}};
  const std::string marked_text = write_question_set_json(marked);
  EXPECT_TRUE(marked_text.ends_with("\"origin\": \"batch\",\n  \"drawn_from\": {\n    \"a.sty\": \"ab12\"\n  }\n}"))
      << marked_text;
  auto back = read_question_set_json_text(marked_text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, marked);
  EXPECT_EQ(question_set_to_dto(*back), question_set_to_dto(older));  // the list form keeps its shape

  // Every text but the prompt is fixed and filled, so the prompt alone can change the result.
  auto drawn = [](const std::string& prompt) { return SingleQuestionDto{"t", "e", "r", "d", prompt, std::nullopt}; };
  struct Case {
    std::map<std::string, SingleQuestionDto> questions;
    std::optional<std::string> origin;
    SeriesOrigin expected;
  };
  // A written origin decides by itself: kOriginGenerator gives Hand despite a template prompt, and
  // kOriginBatch gives Batch despite an empty one. Without it, the prompts of the filled questions
  // are looked at. An empty question2 does not disturb a drawn question1, but a filled one without
  // a template prompt makes the series Hand, and so does having no filled question at all.
  const std::vector<Case> cases = {
      {{{"question1", drawn("template:a.sty")}, {"question2", {}}}, std::nullopt, SeriesOrigin::Batch},
      {{{"question1", drawn("template:a.sty")}, {"question2", drawn("")}}, std::nullopt, SeriesOrigin::Hand},
      {{{"question1", drawn("Une question sur les fractions")}}, std::nullopt, SeriesOrigin::Hand},
      {{{"question1", {}}}, std::nullopt, SeriesOrigin::Hand},
      {{{"question1", drawn("template:a.sty")}}, std::string(kOriginGenerator), SeriesOrigin::Hand},
      {{{"question1", drawn("")}}, std::string(kOriginBatch), SeriesOrigin::Batch},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    QuestionSetJson set{"6A", "d", cases[i].questions, cases[i].origin, {}};
    EXPECT_EQ(series_origin(set), cases[i].expected) << i;
  }
}

// ---------------------------------------------------------------- the questionSet argument

TEST(QuestionSetArgument, SeparateQuestionsAreTrimmedOfTrailingBlanks) {
  SingleQuestionDto filled{"", "x", "", "", "", std::nullopt};
  // No-break and ideographic spaces count as blank just like a tab, and a prompt does not make a
  // question filled.
  SingleQuestionDto blank{" ", "\u00a0\t", "", "\u3000", "prompt only", std::nullopt};
  struct Case {
    std::optional<SingleQuestionDto> q1, q2, q3;
    std::vector<std::string> expected;  // enonce of each remaining question
  };
  // Trailing blanks go only when some question is filled; three blanks all stay. A blank before a
  // filled question also stays, so that the filled one keeps its number, and its text is left as
  // it was. An absent question counts as an empty one: absent, filled, absent gives "" and "x".
  const std::vector<Case> cases = {
      {blank, blank, blank, {"\u00a0\t", "\u00a0\t", "\u00a0\t"}},
      {filled, blank, blank, {"x"}},
      {blank, filled, blank, {"\u00a0\t", "x"}},
      {filled, filled, blank, {"x", "x"}},
      {blank, blank, filled, {"\u00a0\t", "\u00a0\t", "x"}},
      {std::nullopt, filled, std::nullopt, {"", "x"}},
      {filled, std::nullopt, filled, {"x", "", "x"}},
      {std::nullopt, std::nullopt, std::nullopt, {"", "", ""}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto dto = question_set_from_raw(RawQuestionSet{"6A", "d", std::nullopt, c.q1, c.q2, c.q3});
    std::vector<std::string> got;
    for (const auto& e : dto.questions) got.push_back(e.enonce);
    EXPECT_EQ(got, c.expected) << "case " << i;
  }
}

// A questions list, even an empty one, takes precedence over question1 to question3, yet those are
// still checked, so `"question3":5` is refused beside `[]`. A null list counts as absent: with
// question1 alone, one question remains after trimming. With neither, the result is three empty
// questions. Members the argument does not know, such as icon_config, are not examined, even with
// a null mode.
TEST(QuestionSetArgument, Shapes) {
  auto parse = [](const char* text) { return read_question_set_argument(nlohmann::json::parse(text)); };
  const std::string q = R"({"theme":"t","enonce":"e","reponse":"r","details":"d","prompt":""})";
  struct Case {
    std::string text;
    std::string error_part;   // empty: accepted
    std::size_t count = 0;    // questions of the accepted series
  };
  // Thirty questions, more than the twenty a record holds, show that this form does not cut the
  // list.
  std::string thirty = "[";
  for (int i = 0; i < 30; ++i) thirty += (i ? "," : "") + q;
  thirty += "]";
  const std::vector<Case> cases = {
      {R"({"classe":"6A","date":"d"})", "", 3},
      {R"(["6A","d"])", "", 3},
      {R"(["6A"])", "struct Raw with 6 elements"},
      {R"([])", "struct Raw with 6 elements"},
      {R"(["6A","d",null,null,null,null,null])", "invalid length 7"},
      {R"({"classe":"6A","date":"d","questions":[],"question1":)" + q + "}", "", 0},
      {R"({"classe":"6A","date":"d","questions":{"question1":)" + q + "}}", "expected a sequence"},
      {R"({"classe":"6A","date":"d","questions":null,"question1":)" + q + "}", "", 1},
      {R"({"classe":"6A","date":"d","questions":[],"question3":5})", "invalid type: integer `5`"},
      {R"({"classe":5,"date":"d"})", "invalid type: integer `5`"},
      {R"({"classe":"6A"})", "missing field `date`"},
      {R"("6A")", "expected struct Raw"},
      {R"({"classe":"6A","date":"d","icon_config":{"mode":null},"classId":1})", "", 3},
      {R"({"classe":"6A","date":"d","questions":)" + thirty + "}", "", 30},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text.c_str());
    if (c.error_part.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->questions.size(), c.count) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
  }
}

// question1 is not counted: its enonce is only spaces, and details do not count. The other three
// have a theme, an answer after a wide space, and an enonce, which makes 3.
TEST(FilledQuestions, CountsThemeStatementOrAnswer) {
  QuestionSetJson s{"6A", "d", {}};
  s.questions["question1"] = {"", "  ", "", "only details", "", std::nullopt};
  s.questions["question2"] = {"theme", "", "", "", "", std::nullopt};
  s.questions["question3"] = {"", "", "\u2003r", "", "", std::nullopt};
  // The key plays no part in the count, so a question under a name that is not a question key is
  // included.
  s.questions["other"] = {"", "e", "", "", "", std::nullopt};
  EXPECT_EQ(count_filled_questions(s), 3);
}

}  // namespace
}  // namespace vz::models
