// A teacher's round through the evaluation commands, called by name, on the databases of two
// classes: create, preview, edit, duplicate, record results, find the sheet, delete.
#include <gtest/gtest.h>

#include <set>

#include "tests/app/commands/evaluation/fixture.hpp"
#include "tests/app/commands/evaluation/harness.hpp"

namespace fs = std::filesystem;
using namespace vz;
using Json = nlohmann::json;
using vz::evaluation::testing::Commands;
using vz::evaluation::testing::TwoClasses;

namespace {

// Gathers the "enonce" texts into a set, which drops repeats. A set as large as the question list
// therefore proves that no statement appears twice: 4 questions with one repeated would give a
// size of 3.
std::set<std::string> statements(const nlohmann::ordered_json& questions) {
  std::set<std::string> out;
  for (const auto& q : questions) out.insert(q["enonce"].get<std::string>());
  return out;
}

}  // namespace

TEST(EvaluationRound, TwoClassesFromCreationToDeletion) {
  TwoClasses b;
  Commands call(b.dir / "resources");
  const Json window = {{"generatedBase", b.path()}, {"questionsBase", b.path()}, {"dateMin", "01_09_2025"},
                       {"dateMax", "31_10_2025"}};
  // Works on a copy of the window, so calls do not affect one another. A key given in extra
  // replaces the window's value for that key.
  auto with = [&](Json extra) {
    Json a = window;
    a.update(extra);
    return a;
  };

  // A random draft: two questions per complete set, stored in the class's level folder.
  auto draft = call("create_evaluation", with({{"classe", "6emeA"}, {"questionCount", 4}}));
  ASSERT_TRUE(draft.ok) << draft.text();
  // The edits, results and deletion below name the evaluation by this id, so a failed creation has
  // to stop the test at the assertion above.
  const std::string id = draft.value["id"];
  EXPECT_TRUE(id.starts_with("eval_")) << id;
  EXPECT_EQ(draft.value.begin().key(), "id");
  EXPECT_EQ(draft.value["status"], "draft");
  EXPECT_EQ(draft.value["level"], "6eme");
  EXPECT_EQ(draft.value["questionCount"], 4);
  // Compares the serialized text rather than the number: a float 1.66 widened to double would
  // print as 1.6599999 and more digits, while the answer must show 1.66.
  EXPECT_EQ(draft.value["timePerQuestion"].dump(), "1.66");
  EXPECT_EQ(statements(draft.value["questions"]).size(), 4u);
  EXPECT_TRUE(fs::exists(b.dir / "6eme/evaluations" / (models::evaluation_file_stem(id) + ".json")));

  // With the progression: half from the class's weakest earlier questions, lowest rate first.
  auto review = call("create_evaluation", with({{"classe", "6emeA"}, {"questionCount", 6}, {"useProgression", true},
                                                {"timePerQuestion", 2.5}}));
  ASSERT_TRUE(review.ok) << review.text();
  const auto& rq = review.value["questions"];
  ASSERT_EQ(rq.size(), 6u);
  // Six questions split into two halves of three, so the review questions start at position 3.
  // They follow in rising order of success: weak, middling, strong.
  EXPECT_EQ(rq[3]["enonce"], "Faible");
  EXPECT_EQ(rq[3]["theme"], "Ancien");  // the copy rated 0.2, not the one rated 0.5
  EXPECT_EQ(rq[4]["enonce"], "Moyen");
  EXPECT_EQ(rq[5]["enonce"], "Fort");
  // The numbering runs from 0 to 5 across both halves; it does not start again where the review
  // questions begin.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(rq[i]["index"], i);
  EXPECT_EQ(review.value["timePerQuestion"], 2.5);

  // The preview of the other class: no history there, so the top-up fills the weak-review half.
  auto preview = call("preview_evaluation_questions",
                      with({{"classe", "5emeB"}, {"questionCount", 4}, {"useProgression", true}}));
  ASSERT_TRUE(preview.ok) << preview.text();
  // Of the 4 questions asked for, 2 belong to the review half. The class has no earlier results to
  // draw on, so that half yields 0 and the fallback supplies its 2, which brings the total back to
  // 4.
  EXPECT_EQ(preview.value["sources"], (nlohmann::ordered_json{{"recentZr", 2}, {"weakReview", 0}, {"fallback", 2}}));
  const auto& pq = preview.value["questions"];
  ASSERT_EQ(pq.size(), 4u);
  EXPECT_EQ(statements(pq).size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(pq[i]["enonce"].get<std::string>().starts_with("Enonce 5eme")) << pq[i];
    EXPECT_EQ(pq[i]["source"], i < 2 ? "recent_zr" : "fallback");
    // Only the first two count as coming from the progression. The top-up questions are marked
    // false even though the request had useProgression on.
    EXPECT_EQ(pq[i]["fromProgression"], i < 2);
    EXPECT_EQ(pq[i]["alreadyAssigned"], true);
  }
  // A preview stores nothing: the level's evaluation folder is not even created. The single entry
  // listed for this class after the duplication below relies on that.
  EXPECT_FALSE(fs::exists(b.dir / "5eme/evaluations"));

  // Editing the draft: by hand, automatically, exchanging two questions.
  const Json target = {{"generatedBase", b.path()}, {"evalId", id}, {"classe", "6emeA"}};
  // Adds a command's own arguments to the base, id and class that every edit of this draft needs.
  // No date window is passed here.
  auto edit = [&](const std::string& cmd, Json extra) {
    Json a = target;
    a.update(extra);
    return call(cmd, a);
  };
  // The incoming question claims index 7 but goes into slot 0. The stored index must follow the
  // slot, not what the caller sent.
  auto mine = edit("replace_evaluation_question",
                   {{"questionIndex", 0},
                    {"newQuestion", {{"index", 7}, {"date", "01_09_2025"}, {"theme", "Perso"}, {"enonce", "Ma question"},
                                     {"reponse", "42"}}}});
  ASSERT_TRUE(mine.ok) << mine.text();
  EXPECT_EQ(mine.value["questions"][0]["enonce"], "Ma question");
  EXPECT_EQ(mine.value["questions"][0]["index"], 0);
  auto picked = edit("auto_replace_evaluation_question", {{"questionIndex", 1}, {"sameTheme", false}});
  ASSERT_TRUE(picked.ok) << picked.text();
  // Four distinct statements, the handwritten one included, show that the automatic pick repeats
  // none of the questions that stayed.
  EXPECT_EQ(statements(picked.value["questions"]).size(), 4u);
  auto swapped = edit("reorder_evaluation_questions", {{"fromIndex", 0}, {"toIndex", 3}});
  ASSERT_TRUE(swapped.ok) << swapped.text();
  // The two questions trade places and their index fields are rewritten to match, so position and
  // index still agree after the move.
  EXPECT_EQ(swapped.value["questions"][3]["enonce"], "Ma question");
  EXPECT_EQ(swapped.value["questions"][3]["index"], 3);
  auto candidates = edit("get_available_replacement_questions", Json::object());
  ASSERT_TRUE(candidates.ok) << candidates.text();
  // A statement already in the test must not be offered again, whichever question it would
  // replace.
  for (const auto& c : candidates.value) EXPECT_FALSE(statements(swapped.value["questions"]).contains(c["enonce"].get<std::string>()));
  // Valid positions are 0 to 3, so 4 is the first one out of range. The dump and parse turn the
  // ordered object into the plain Json that the helper takes.
  auto stale = edit("replace_evaluation_question", {{"questionIndex", 4}, {"newQuestion", Json::parse(rq[0].dump())}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "Index de question hors limites: 4, total=4");

  // The shown evaluation carries the annotations.
  auto shown = edit("get_evaluation", Json::object());
  ASSERT_TRUE(shown.ok) << shown.text();
  // Position 3 now holds the handwritten question, which was not given to the class before, unlike
  // the previewed questions above.
  EXPECT_EQ(shown.value["questions"][3]["alreadyAssigned"], false);
  // The route takes snake_case argument names where the command takes camelCase ones. It gets no
  // class here, so the id alone has to find the evaluation.
  auto remote = call.route("get_evaluation", {{"generated_base", b.path()}, {"eval_id", id}});
  ASSERT_TRUE(remote) << remote.error();
  EXPECT_EQ(remote->begin().key(), "classe");
  EXPECT_EQ((*remote)["questions"][3]["alreadyAssigned"], false);
  auto remote_list = call.route("list_evaluations", {{"generated_base", b.path()}, {"classe", "6emeA"}});
  ASSERT_TRUE(remote_list) << remote_list.error();
  EXPECT_EQ(remote_list->size(), 5u);  // the two new ones and three earlier sittings

  // A copy for the other class, in its own level folder.
  auto copy = call("duplicate_evaluation", {{"generatedBase", b.path()}, {"evalId", id}, {"targetClasse", "5emeB"}});
  ASSERT_TRUE(copy.ok) << copy.text();
  EXPECT_EQ(copy.value["level"], "5eme");
  auto listed = call("list_evaluations", {{"generatedBase", b.path()}, {"classe", "5emeB"}});
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["id"], copy.value["id"]);

  // Results: the count must match the questions.
  auto short_results = edit("save_evaluation_results", {{"participants", 25}, {"perQuestion", Json::array({{{"index", 0}, {"success", 1}, {"partial", 0}, {"failure", 0}}})}});
  EXPECT_FALSE(short_results.ok);
  EXPECT_EQ(short_results.value, "Nombre de résultats (1) ne correspond pas au nombre de questions (4)");
  Json per = Json::array();
  // Each row adds up to the 25 participants: 20 + 0 + 5 for the first question, 17 + 3 + 5 for the
  // last.
  for (int i = 0; i < 4; ++i) per.push_back({{"index", i}, {"success", 20 - i}, {"partial", i}, {"failure", 5}});
  auto saved = edit("save_evaluation_results", {{"participants", 25}, {"perQuestion", per}});
  ASSERT_TRUE(saved.ok) << saved.text();
  EXPECT_EQ(saved.value["status"], "results_entered");

  // The sheet's PDF, once compiled, is found by its stem.
  const Json pdf_args = {{"generatedBase", b.path()}, {"evalId", id}};
  auto no_pdf = call("get_evaluation_pdf_path", pdf_args);
  // A sheet that was not compiled yet is an ordinary state: the call succeeds with null instead of
  // reporting an error.
  ASSERT_TRUE(no_pdf.ok);
  EXPECT_TRUE(no_pdf.value.is_null());
  test::write_file(b.dir / "6eme/evaluations/pdf" / (models::evaluation_file_stem(id) + ".pdf"), "%PDF");
  auto pdf = call("get_evaluation_pdf_path", pdf_args);
  ASSERT_TRUE(pdf.ok);
  EXPECT_TRUE(pdf.value.get<std::string>().ends_with("/6eme/evaluations/pdf/" + models::evaluation_file_stem(id) + ".pdf"));

  auto gone = edit("delete_evaluation", Json::object());
  ASSERT_TRUE(gone.ok) << gone.text();
  // A failed call carries its message in value, so the lookup after the deletion can be compared
  // directly with the expected text.
  EXPECT_EQ(edit("get_evaluation", Json::object()).value, "Évaluation non trouvée: " + id);
  // Deletion removes the stored evaluation but leaves the compiled sheet in place.
  EXPECT_TRUE(fs::exists(b.dir / "6eme/evaluations/pdf" / (models::evaluation_file_stem(id) + ".pdf")));
}
