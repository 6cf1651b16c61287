/*
 * Builds on disk the data that the evaluation tests run against. Small helpers make the JSON of
 * questions and sets and the stored evaluations, and the constructor of TwoClasses writes them all
 * under its own temporary folder, laid out as level/database, level/pdf and the evaluation store.
 * Tests then hand path() to the code under test and use dir to look at or change the files.
 * Expected orders, counts and success rates in the tests rest on these dates, themes and figures,
 * so a change here has to be carried over there.
 */
#pragma once
// A base folder with the monthly question databases of two classes, 6emeA (level 6eme, six
// complete sets over September and October, one incomplete) and 5emeB (level 5eme, four sets), the
// compiled PDF of one 6eme session, and earlier evaluations of 6emeA with results (the weak review).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/evaluation.hpp"
#include "core/models/evaluation_store.hpp"
#include "tests/support/support.hpp"

namespace vz::evaluation::testing {

using models::EvalQuestionDto;
using models::EvaluationDto;

// The answer is made from the length of the statement: "Enonce 6eme 08_09_2025 un" has 25
// characters and gives $x=25$. Statements of equal length share an answer, so only the statement
// identifies a question.
inline nlohmann::json question(const std::string& theme, const std::string& enonce, const std::string& details = "d") {
  return {{"theme", theme}, {"enonce", enonce}, {"reponse", "$x=" + std::to_string(enonce.size()) + "$"},
          {"details", details}, {"prompt", ""}};
}

// One set of two questions "Enonce <level> <date> un|deux", themes `t1` and `t2`.
inline nlohmann::json set_of(const std::string& classe, const std::string& level, const std::string& date,
                             const std::string& t1, const std::string& t2, const std::string& details2 = "d") {
  // nlohmann turns a brace list made only of pairs that start with a string into an object, so
  // "questions" is an object with the keys question1 and question2, not an array.
  return {{"classe", classe},
          {"date", date},
          {"questions",
           {{"question1", question(t1, "Enonce " + level + " " + date + " un")},
            {"question2", question(t2, "Enonce " + level + " " + date + " deux", details2)}}}};
}

inline EvalQuestionDto stored_question(const std::string& theme, const std::string& enonce) {
  EvalQuestionDto q;
  q.date = "01_06_2025";
  q.theme = theme;
  q.enonce = enonce;
  q.reponse = "r";
  return q;
}

// Takes the first four characters, 6emeA giving 6eme, so it fits only levels of that length.
inline std::string level_of(const std::string& classe) { return classe.substr(0, 4); }

// success holds one count per question, in the order of qs, and no count may exceed participants.
// The function must return void because it uses ASSERT.
inline void write_evaluation(const std::filesystem::path& base, const std::string& id, const std::string& classe,
                             std::vector<EvalQuestionDto> qs, std::uint32_t participants,
                             std::vector<std::uint32_t> success) {
  EvaluationDto ev;
  ev.id = id;
  ev.classe = classe;
  ev.level = level_of(classe);
  ev.dateCreated = "01_06_2025";
  ev.dateMin = "01_05_2025";
  ev.dateMax = "31_05_2025";
  // The size is read before qs is moved from on the next line.
  ev.questionCount = qs.size();
  ev.questions = std::move(qs);
  models::EvalResultsDto res{participants, {}};
  // The last field is an unsigned difference and would wrap if success were larger. With 20
  // participants and 4 successes the first entry is {0, 4, 0, 16}.
  for (std::size_t i = 0; i < success.size(); ++i) res.perQuestion.push_back({i, success[i], 0, participants - success[i]});
  ev.results = res;
  ev.status = "results_entered";
  ASSERT_TRUE(models::write_evaluation(models::evaluation_file_path(base, ev.level, id), ev));
}

class TwoClasses {
 public:
  TwoClasses() {
    const auto b = dir.path();
    nlohmann::json sep6 = {
        {"ZR_08_09_2025_6emeA", set_of("6emeA", "6eme", "08_09_2025", "Fractions", "Geometrie")},
        {"ZR_10_09_2025_6emeA", set_of("6emeA", "6eme", "10_09_2025", "Fractions", "Geometrie", "")},
        {"ZR_15_09_2025_6emeA", set_of("6emeA", "6eme", "15_09_2025", "Fractions", "Nombres")},
        {"ZR_22_09_2025_6emeA", set_of("6emeA", "6eme", "22_09_2025", "Geometrie", "Nombres")},
        {"ZR_29_09_2025_6emeA", set_of("6emeA", "6eme", "29_09_2025", "Fractions", "Geometrie")}};
    nlohmann::json oct6 = {
        {"ZR_06_10_2025_6emeA", set_of("6emeA", "6eme", "06_10_2025", "Nombres", "Geometrie")},
        {"ZR_13_10_2025_6emeA", set_of("6emeA", "6eme", "13_10_2025", "Fractions", "Nombres")}};
    nlohmann::json sep5 = {
        {"ZR_09_09_2025_5emeB", set_of("5emeB", "5eme", "09_09_2025", "Proportionnalite", "Equations")},
        {"ZR_16_09_2025_5emeB", set_of("5emeB", "5eme", "16_09_2025", "Proportionnalite", "Equations")},
        {"ZR_23_09_2025_5emeB", set_of("5emeB", "5eme", "23_09_2025", "Equations", "Aires")},
        {"ZR_30_09_2025_5emeB", set_of("5emeB", "5eme", "30_09_2025", "Aires", "Equations")}};
    test::write_file(b / "6eme/database/database_2025_09.json", sep6.dump(2));
    test::write_file(b / "6eme/database/database_2025_10.json", oct6.dump(2));
    test::write_file(b / "5eme/database/database_2025_09.json", sep5.dump(2));
    // Only the session of 15 September gets a PDF, so tests can tell sessions with one from those
    // without. The file name carries the level, while the database keys carry the class.
    test::write_file(b / "6eme/pdf/2025/09/ZR_15_09_2025_6eme.pdf", "%PDF-1.5");
    // Earlier sittings of 6emeA: the same statement at 0.2 and 0.5; a sitting without pupils and a
    // sitting of another class of the level count for nothing.
    write_evaluation(b, "eval_old1", "6emeA", {stored_question("Ancien", "Faible"), stored_question("Ancien", "Fort")},
                     20, {4, 18});
    write_evaluation(b, "eval_old2", "6emeA",
                     {stored_question("Copie", "Faible"), stored_question("Ancien", "Moyen")}, 20, {10, 12});
    write_evaluation(b, "eval_old3", "6emeA", {stored_question("Ancien", "Personne")}, 0, {0});
    // This evaluation lies in the same 6eme folder as those of 6emeA. Its rate of 0 would put it
    // first in a weak review that did not look at the class.
    write_evaluation(b, "eval_old4", "6emeC", {stored_question("Ancien", "Autre classe")}, 20, {0});
  }
  std::string path() const { return dir.path().string(); }

  test::TempDir dir;
};

}  // namespace vz::evaluation::testing
