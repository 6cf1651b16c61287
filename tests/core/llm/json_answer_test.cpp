// Recovery of JSON answers, on answers as chat models really write them.
#include "core/llm/json_answer.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using vz::llm::clean_json;
using vz::llm::extract_json;
using vz::llm::parse_llm_json;
using vz::llm::strip_control_chars;

// One answer and the value it must yield; what names the row in a failure message.
struct Recovered {
  const char* what;
  std::string answer;
  json expected;
};

TEST(ParseLlmJson, RecoversTheValueFromRealLookingAnswers) {
  // The first stretch that parses, after repair where needed, is the result: "{courte}" and the
  // braces of \frac{1}{2} are passed over, and of two objects the first is returned. Repairs must
  // leave strings alone, which is why several rows put braces, brackets, commas and colons inside
  // them.
  const Recovered cases[] = {
      {"fenced with label", "```json\n{\"enonce\": \"Calculer 2+3\", \"reponse\": \"5\"}\n```",
       {{"enonce", "Calculer 2+3"}, {"reponse", "5"}}},
      {"fenced with prose around",
       "Voici la question demandée :\n\n```json\n{\"theme\": \"Fractions\"}\n```\n\nN'hésitez pas à demander une autre.",
       {{"theme", "Fractions"}}},
      {"fence without label", "```\n{\"a\": 1}\n```", {{"a", 1}}},
      {"prefixed, no fence", "Bien sûr ! {\"a\": 1}", {{"a", 1}}},
      {"trailing text holding a brace", "{\"a\": 1}\nJ'espère que cela convient :}", {{"a", 1}}},
      {"bare array of numbers", "[1, 2, 3]", json::array({1, 2, 3})},
      {"bare array of objects", "Voici la liste : [{\"n\": 1}, {\"n\": 2}] Bonne journée.",
       json::array({{{"n", 1}}, {{"n", 2}}})},
      {"fenced array of objects", "```json\n[{\"n\": 1}, {\"n\": 2}]\n```", json::array({{{"n", 1}}, {{"n", 2}}})},
      {"strings holding braces and quotes",
       R"(Réponse : {"enonce": "Résoudre \"x} = {y\" dans \\mathbb{R}", "details": "a]b"} fin)",
       {{"enonce", "Résoudre \"x} = {y\" dans \\mathbb{R}"}, {"details", "a]b"}}},
      {"LaTeX in strings", R"({"enonce": "$\\frac{1}{2} + \\frac{1}{3}$"})", {{"enonce", "$\\frac{1}{2} + \\frac{1}{3}$"}}},
      {"raw line break inside a string", "{\"details\": \"ligne 1\nligne 2\"}", {{"details", "ligne 1\nligne 2"}}},
      {"raw tab inside a string", "{\"details\": \"a\tb\"}", {{"details", "a\tb"}}},
      {"trailing commas", "{\"a\": [1, 2,], \"b\": 3,}", {{"a", {1, 2}}, {"b", 3}}},
      {"bare keys", "{enonce: \"x\", reponse : \"y\"}", {{"enonce", "x"}, {"reponse", "y"}}},
      {"comma and colon inside a string survive repair", "{\"a\": \"x, b: y\", \"c\": [1,],}",
       {{"a", "x, b: y"}, {"c", {1}}}},
      {"escaped backslash before the closing quote", "{\"a\": \"c:\\\\\", \"b\": \"l1\nl2\"}",
       {{"a", "c:\\"}, {"b", "l1\nl2"}}},
      {"fence labelled JSON in capitals", "```JSON\n{\"a\": 1}\n```", {{"a", 1}}},
      {"latex fence then the JSON", "```latex\n\\frac{1}{2}\n```\nEt le JSON : {\"a\": 1}", {{"a", 1}}},
      {"control characters removed", std::string("{\"a\": \"x\x01y\"}\x0c", 13), {{"a", "xy"}}},
      {"C1 control characters removed", "{\"a\": \"x\xC2\x85y\"}", {{"a", "xy"}}},
      {"prose with braces before", "Réponse {courte} : {\"a\": 1}", {{"a", 1}}},
      {"two objects: the first one", "{\"a\": 1}\n{\"b\": 2}", {{"a", 1}}},
  };
  for (const auto& c : cases) {
    auto v = parse_llm_json(c.answer);
    ASSERT_TRUE(v) << c.what << ": " << v.error();
    EXPECT_EQ(*v, c.expected) << c.what;
  }
}

TEST(ParseLlmJson, FailureQuotesTheStartOfTheAnswer) {
  const std::string prefix = "Impossible d'extraire un JSON valide de la réponse : ";
  // quoted is the answer with its outer blanks trimmed, not the part taken from its fence: the
  // fenced row comes back with its backticks. An object without its closing brace is refused, not
  // completed.
  struct Case {
    std::string answer;
    std::string quoted;
  } cases[] = {
      {"", ""},
      {"   \n ", ""},
      {"  Je ne peux pas répondre.  ", "Je ne peux pas répondre."},
      {"```json\n{\"a\": \n```", "```json\n{\"a\": \n```"},
      {"{\"a\": 1", "{\"a\": 1"},
  };
  for (const auto& c : cases) {
    auto v = parse_llm_json(c.answer);
    ASSERT_FALSE(v) << c.answer;
    EXPECT_EQ(v.error(), prefix + c.quoted);
  }
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "é";
  auto v = parse_llm_json(accented);
  ASSERT_FALSE(v);
  // The cut counts characters: the input is 400 bytes long, and a cut after 120 bytes would keep
  // 60 characters.
  EXPECT_EQ(v.error(), prefix + accented.substr(0, 240));  // 120 characters, 2 bytes each
}

TEST(ParseLlmJson, DeepOrHostileAnswersFailQuickly) {
  // Balanced and valid JSON, so the nesting depth of 200 is the one reason to refuse it.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_FALSE(parse_llm_json(deep));  // deeper than 128 levels
  // No bracket here is ever closed. A search that ran to the end from each of the 65536 openers
  // would take about two thousand million steps.
  EXPECT_FALSE(parse_llm_json(std::string(64 * 1024, '{')));
  EXPECT_FALSE(parse_llm_json(std::string(64 * 1024, '"')));
}

TEST(JsonAnswerPieces, ExtractCleanStrip) {
  EXPECT_EQ(extract_json("```json\n{\"a\":1}\n```"), "{\"a\":1}");
  // The end is found by matching brackets, not by taking the last one: the "]" after y stays
  // outside.
  EXPECT_EQ(extract_json("x [1, {\"a\": [2]}] y ]"), "[1, {\"a\": [2]}]");
  // With no JSON in sight the trimmed text comes back, so a result from extract_json is not proof
  // of JSON.
  EXPECT_EQ(extract_json("  pas de json  "), "pas de json");
  EXPECT_EQ(extract_json("``` json\n{}\n```"), "json\n{}");  // label only right after the fence
  EXPECT_EQ(clean_json("{a: 1,}"), "{\"a\": 1}");
  // The raw line break turns into the two characters \n, as JSON strings may not hold it
  // unescaped.
  EXPECT_EQ(clean_json("{\"s\": \"x\ny\"}"), "{\"s\": \"x\\ny\"}");
  // A missing value cannot be made up, so there is no result.
  EXPECT_FALSE(clean_json("{\"a\": }"));
  // The length 10 is needed because the text holds a zero byte, where a C string would end. Zero
  // and \x7f go; tab, line feed and carriage return stay.
  EXPECT_EQ(strip_control_chars(std::string("a\0b\tc\nd\re\x7f", 10)), "ab\tc\nd\re");
}

}  // namespace

namespace {

// Answers as models write them, LaTeX with single backslashes: the text the teacher gets back.
TEST(ParseLlmJson, SingleBackslashesOfLatexCommandsSurvive) {
  // In JSON \f, \t, \n and \b are escapes, so a plain parser would read \frac as a form feed
  // followed by "rac". The rows demand the command back, yet keep true line breaks: "\ne b" is a
  // command, while "\nne pas" and "\nnombre" start a new line. The last row is escaped properly
  // and must not be changed.
  struct Case {
    std::string answer;
    std::string enonce;
  } cases[] = {
      {R"({"enonce": "Calculer $\frac{1}{2} + \frac{1}{3}$"})", R"(Calculer $\frac{1}{2} + \frac{1}{3}$)"},
      {R"({"enonce": "Calculer $3 \times 4$"})", R"(Calculer $3 \times 4$)"},
      {R"({"enonce": "Vrai ou faux : $2 \neq 3$"})", R"(Vrai ou faux : $2 \neq 3$)"},
      {R"({"enonce": "Simplifier $\dfrac{6}{8}$"})", R"(Simplifier $\dfrac{6}{8}$)"},
      {R"({"enonce": "Ligne 1\nLigne 2\nnombre $\sqrt{2}$"})", "Ligne 1\nLigne 2\nnombre $\\sqrt{2}$"},
      {R"({"enonce": "$a \ne b$ et\nne pas oublier"})", "$a \\ne b$ et\nne pas oublier"},
      {R"({"enonce": "$\left(\dfrac{1}{2}\right)^2$, \textbf{vite}"})", R"($\left(\dfrac{1}{2}\right)^2$, \textbf{vite})"},
      {R"({"enonce": "d\u00e9j\u00e0 $\\frac{1}{2}$ \"cit\u00e9\""})", "déjà $\\frac{1}{2}$ \"cité\""},
  };
  for (const auto& c : cases) {
    auto v = parse_llm_json(c.answer);
    ASSERT_TRUE(v) << c.answer << ": " << v.error();
    EXPECT_EQ((*v)["enonce"], c.enonce) << c.answer;
  }
}

TEST(FindLlmJson, TakesTheObjectHoldingTheFields) {
  // The predicate decides which value is taken. The example object parses too and comes first, so
  // taking the first value would return {"cle": "valeur"}.
  auto has_enonce = [](const json& v) { return v.is_object() && v.contains("enonce"); };
  auto v = vz::llm::find_llm_json(
      R"(Exemple de format: {"cle": "valeur"}. Réponse: {"enonce": "Calculer $2 \times 5$", "reponse": "10"})",
      has_enonce);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["enonce"], "Calculer $2 \\times 5$");
  // When no value satisfies the predicate the result is empty; the example is not handed back as
  // second best.
  EXPECT_FALSE(vz::llm::find_llm_json(R"(Exemple de format: {"cle": "valeur"})", has_enonce));
}

}  // namespace
