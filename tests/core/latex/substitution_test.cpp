/*
 * Checks the steps that turn a model's text into a document, and the JSON written for exported
 * questions. The slots of a model are counted from its `%question` markers, its timer definitions
 * are rewritten within limits, and its markers are replaced by the texts of the questions. These
 * functions take and return values, so the tests need no file and no TeX run.
 */
#include "core/latex/substitution.hpp"

#include <gtest/gtest.h>

namespace vz::latex {
namespace {

models::SingleQuestion q(std::string e, std::string r, std::string d) {
  models::SingleQuestion s;
  s.enonce = std::move(e);
  s.reponse = std::move(r);
  s.details = std::move(d);
  return s;
}

TEST(CountQuestionSlots, HighestNumber) {
  // Two digits at most are read after the marker, so "%question123" counts as 12. The result is
  // the highest number, not how many markers there are.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},           {"%question %questionx", 0}, {"%question1 %question2 %question5", 5},
      {"%question3 %question3", 3}, {"%question07", 7}, {"%question123", 12},
      {"%reponse9 %details9", 0},   {"%question21", 21}, {"%question", 0}};
  for (const auto& [text, want] : cases) EXPECT_EQ(count_question_slots(text), want) << text;
}

TEST(TimerSettings, ClampAndRewrite) {
  const std::string model = "a\r\n  \\def\\ZRtimerSeconds{20} % s\r\n\\def\\ZRtimerSteps{10}\nx \\def\\ZRtimerSteps{1}\n";
  EXPECT_TRUE(has_timer_settings(model));
  // Both definitions take the same value, CRLF becomes LF and the final newline goes. The last
  // definition keeps its 1 because other text comes before it on its line.
  EXPECT_EQ(apply_timer_settings(model, 30), "a\n  \\def\\ZRtimerSeconds{30} % s\n\\def\\ZRtimerSteps{30}\nx \\def\\ZRtimerSteps{1}");
  // Values are held between 5 and 120: 3 and 0 become 5, 200 becomes 120.
  EXPECT_EQ(apply_timer_settings(model, 3).find("{5}") != std::string::npos, true);
  EXPECT_NE(apply_timer_settings(model, 200).find("\\def\\ZRtimerSeconds{120}"), std::string::npos);
  EXPECT_NE(apply_timer_settings(model, 0).find("\\def\\ZRtimerSteps{5}"), std::string::npos);
  // Without the seconds definition the text stays byte for byte.
  const std::string no_timer = "\\def\\ZRtimerSteps{10}\r\n";
  EXPECT_EQ(apply_timer_settings(no_timer, 30), no_timer);
  // Without a closing brace there is no value to replace, so the text comes back unchanged.
  EXPECT_EQ(set_def_value("\\def\\ZRtimerSeconds{12", "ZRtimerSeconds", 30), "\\def\\ZRtimerSeconds{12");
}

TEST(FillQuestionSlots, SlotsAndEmptyRest) {
  std::string model;
  for (int n = 1; n <= 12; ++n) model += "[%question" + std::to_string(n) + "|%reponse" + std::to_string(n) + "|%details" + std::to_string(n) + "]";
  auto out = fill_question_slots(model, {q("E1", "R1", "D1"), q("E2", "R2", "D2"), q("E3", "R3", "D3")});
  EXPECT_EQ(out, "[E1|R1|D1][E2|R2|D2][E3|R3|D3][||][||][||][||][||][||][||][||][||]");
  // Markers without a question are emptied up to number 20; just the space between them remains.
  EXPECT_EQ(fill_question_slots("%question1 %reponse20", {}), " ");
}

TEST(FillQuestionSlots, MarkersAboveTwentyAreLeftAlone) {
  // "%question21" is not slot 2 followed by "1".
  auto out = fill_question_slots("%question2 %question21", {q("a", "", ""), q("B", "", "")});
  EXPECT_EQ(out, "B %question21");
  std::vector<models::SingleQuestion> many(25, q("x", "y", "z"));
  // With 25 questions, slot 20 takes question 20 and the extra ones have no slot.
  EXPECT_EQ(fill_question_slots("%question20%details20", many), "xz");
}

TEST(ExportedQuestions, Json) {
  EXPECT_EQ(write_exported_questions({}), "[]");
  EXPECT_EQ(write_exported_questions({{"e", "r", "d", "t", "p"}}),
            "[\n  {\n    \"enonce\": \"e\",\n    \"reponse\": \"r\",\n    \"details\": \"d\",\n    \"theme\": \"t\",\n    \"prompt\": \"p\"\n  }\n]");
}

}  // namespace
}  // namespace vz::latex
