// The exact JSON texts of the records that commands answer: keys, their order, which members are left
// out and which are written null, and the number forms (32-bit rates as floats).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/evaluation/class_analysis.hpp"
#include "core/evaluation/dashboard.hpp"
#include "core/evaluation/period_report.hpp"
#include "core/evaluation/results_analysis.hpp"
#include "core/json/writer.hpp"
#include "core/latex/compile_result.hpp"
#include "core/latex/diagnostics.hpp"
#include "core/latex/source_map.hpp"
#include "core/latex/substitution.hpp"
#include "core/llm/authoring.hpp"
#include "core/llm/catalogue.hpp"
#include "core/models/question_set.hpp"
#include "core/models/school_calendar.hpp"
#include "core/models/simulation_params.hpp"
#include "core/resource_studio/inspection.hpp"
#include "core/sharing/queue.hpp"
#include "core/sharing/settings.hpp"
#include "core/util/path_check.hpp"

namespace vz {
namespace {

using nlohmann::ordered_json;

// The unqualified to_json(j, r) lets argument-dependent lookup find the overload in the record's
// own namespace, so one helper serves records from latex and resource_studio alike. ordered_json
// keeps keys in insertion order, which means the order compared later is the order in which that
// overload writes them.
template <class R>
ordered_json via_adl(const R& r) {
  ordered_json j;
  to_json(j, r);
  return j;
}

// One row of the table. The conversion has already run when the row is built, so written holds its
// result, text is the exact compact JSON wanted, and record is the label printed when the two
// differ.
struct Case {
  std::string record;
  ordered_json written;
  std::string text;
};

// Builds the two shapes of one record. With false, pdf_path, log and latex_errors stay unset: the
// first two are expected as "pdfPath":null and "log":null, while the latexErrors key must be
// missing altogether. With true, all three are filled.
latex::CompileResult compile_result(bool with_locations) {
  latex::CompileResult r;
  r.success = true;
  r.tex_path = "/w/a.tex";
  r.errors = {"e1"};
  // The file member is nullopt and must still appear as "file":null next to "line":12, since
  // diagnostics keep a fixed set of keys.
  r.parsed_errors = {{"error", "Undefined", 12u, std::nullopt, "l.12 x"}};
  r.duration_ms = 1500;
  r.page_images = {"p1.png"};
  if (with_locations) {
    r.pdf_path = "/w/a.pdf";
    r.log = "log";
    // The first location has every member set and the second has just its message. The second must
    // still write its five other keys as null, and the enumerator Reponse must come out as the
    // lower-case text "reponse".
    r.latex_errors = std::vector<latex::LatexErrorLocation>{
        {"Undefined control sequence", 3u, "l.3 \\fracc", 2u, latex::QuestionField::Reponse, "\\fracc"},
        {"Missing $", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  }
  return r;
}

// The medium and strong question lists are left untouched on purpose of the comparison: an empty
// list must be written as [] and not dropped, unlike an unset optional such as the period.
evaluation::ClassEvalAnalysis class_analysis() {
  evaluation::ClassEvalAnalysis a;
  a.classe = "4A";
  a.level = "4e";
  // A period that is set becomes a two-element array. Its empty end date stays an empty string,
  // giving ["01_09_2026",""], and does not turn into null.
  a.period = std::pair<std::string, std::string>{"01_09_2026", ""};
  a.totalEvaluations = 2;
  a.totalQuestionsAnalyzed = 3;
  // 0.3f has no exact binary form, and widening it to double would print a long tail of digits.
  // The expected text is 0.3, so the rate has to reach the writer still as a 32-bit float or be
  // shortened as one.
  a.weakQuestions = {{"Fractions", "1/3+1/6", "1/2", 0.3f, 2, 9, {"e1", "e2"}}};
  a.themesSummary = {{"Fractions", 1, 0.7f, "stable", 2}};
  a.suggestions = {"Revoir"};
  return a;
}

// Every record is filled first, then converted while the table is built, and the texts are
// compared in the final loop. A new member in a record's JSON therefore has to be added to its
// expected text at the right position, or its row fails.
TEST(RecordForms, EachRecordWritesItsKeysInOrderWithItsAbsentAndNullRules) {
  sharing::SharingSettings settings;
  // The links are given as 4A then 3B and expected as 3B then 4A, so this object is sorted by key
  // even though the outer record keeps its written order. The other settings are not assigned,
  // which makes the expected text a check on their defaults too, such as "manual" and "06:00".
  settings.zr_sharing_share_links = {{"4A", "https://x/4a"}, {"3B", "https://x/3b"}};
  evaluation::PeriodReport report;
  report.classe = "4A";
  report.level = "4e";
  report.periodLabel = "P1";
  report.dateMin = "01_09_2026";
  report.dateMax = "20_10_2026";
  report.totalSessions = 4;
  report.totalQuestionsGenerated = 20;
  // A theme without a rate loses its avgSuccessRate key entirely: "Aires" goes from questionsCount
  // straight to status. This is the opposite of the diagnostics, where an unset member is written
  // as null.
  report.themesCovered = {{"Fractions", 3, 12, 0.7f, "in_progress"}, {"Aires", 1, 4, std::nullopt, "not_evaluated"}};
  // The same omission holds for evaluations. e1 has no successRate key, while e2 writes 0.1
  // between questionCount and themes and keeps its empty theme list as [].
  report.evaluations = {{"e1", "02_10_2026", 5, std::nullopt, {"Fractions"}}, {"e2", "03_10_2026", 4, 0.1f, {}}};
  report.overallSuccessRate = 0.7f;
  report.overallTrend = "stable";
  // The analysis member is never assigned, so the report is expected to hold a default one: empty
  // strings, zero counts, empty arrays, and no period key because that optional is unset.
  report.generatedAt = "2026-10-21T08:00:00Z";
  evaluation::DashboardStats dashboard;
  dashboard.levels = {{"4e", "Quatrieme", 3, "#fff"}};
  // 4e is listed before 3e but expected after it, as the levels are sorted by key. A level without
  // themes keeps its key with [], and 66.66667f must print with exactly those digits.
  dashboard.themesByLevel = {{"4e", {{"Fractions", 2, 66.66667f, "#f00"}}}, {"3e", {}}};
  dashboard.totalQuestions = 30;
  // 33.333336 needs all eight significant digits to name its float: rounding to seven would give
  // 33.33334, which is a different 32-bit value. A writer with a fixed seven-digit precision would
  // fail here.
  evaluation::LevelStats level_stats{"4e", 3, {{"2026-09", 2}}, {{"Aires", 1, 33.333336f, "#0f0"}}};
  // An unset rate inside the array is written as null, giving [0.5,null]. Dropping it would shift
  // the later rates onto the wrong questions. The question statements are not given here and are
  // expected as [].
  evaluation::EvaluationAnalysis results{"e1", 20, 0.7f, {{"Fractions", 2, 0.55f}}, {0.5f, std::nullopt}, {"Bien"}};
  // This suggestion and the next form a pair. With details and a source template set, both keys
  // appear in place; with both nullopt, they vanish and the remaining keys keep their order.
  evaluation::ReinforcementSuggestion with_details{"T", "E", "R", "D", 0.25f, "Taux", "high", "a.sty"};
  evaluation::ReinforcementSuggestion bare{"T", "E", "R", std::nullopt, 0.5f, "Theme", "medium", std::nullopt};
  evaluation::EvaluationsOverview overview{{{"e1", "4A", "02_10_2026", 5, 20, 0.7f}}, 1, 0.7f};
  // No error and a target path: "error":null is written, and targetPath follows it. Together with
  // the next item this shows that the two optionals of one record follow different rules.
  sharing::PublishQueueItem queued{"q1", "4A", "02_10_2026", "2026-10-02T06:00", sharing::PublishStatus::failed,
                                   {"a.pdf"}, std::nullopt, "/pub/a.pdf"};
  // Here the target path is unset and its key is left out, so the text ends at the error. The
  // status and the error are written independently, which is why a pending item can carry an error
  // text.
  sharing::PublishQueueItem failed{"q2", "4A", "03_10_2026", "t", sharing::PublishStatus::pending, {}, "Erreur",
                                   std::nullopt};
  // The expected text holds just the three members assigned below, with no null for anything else.
  // The weights are in a std::map, so "b" is given first yet "a" is written first, and the double
  // 1.0 keeps its decimal part.
  models::SimulationParamsDto params;
  params.stability_multiplier = 2.5;
  params.template_weights = std::map<std::string, double>{{"b", 1.0}, {"a", 0.5}};
  params.templates_per_session = 3;
  // The nested inspection is written under the key report, and its empty guidelines list stays as
  // []. The cancelled row at the end of the table shows the other shape, where destPath, name and
  // report are all null.
  resource_studio::ModelImportResult imported{false, true, "/m/a.tex", "a.tex",
                                              resource_studio::ModelInspection{2, true, false, false, "zr", false, true,
                                                                               {"p"}, {}}};
  // q1 has a source file and q2 has none. For q2 the sty_source key disappears, while its empty
  // strings are still written as "", so an empty text and an unset optional remain
  // distinguishable.
  const models::SingleQuestionDto q1{"T", "E", "R", "D", "P", "f.sty"};
  const models::SingleQuestionDto q2{"T2", "", "", "", "", std::nullopt};

  // CompileResult has three rows because it has several ways out: to_ordered_json, to_json through
  // via_adl, and to_json_value, whose keys come out in alphabetical order at every depth. Wrapping
  // that last value in ordered_json keeps the sorted order. QuestionSetJson is given question2
  // before question1 and must write them sorted.
  const std::vector<Case> cases = {
      {"LatexDiagnostic", latex::to_ordered_json(latex::LatexDiagnostic{"warning", "m", std::nullopt, "f.tex", std::nullopt}),
       R"({"errorType":"warning","message":"m","line":null,"file":"f.tex","context":null})"},
      {"CompileResult without locations", latex::to_ordered_json(compile_result(false)),
       R"({"success":true,"pdfPath":null,"texPath":"/w/a.tex","log":null,"errors":["e1"],"parsedErrors":[{"errorType":"error","message":"Undefined","line":12,"file":null,"context":"l.12 x"}],"durationMs":1500,"pageImages":["p1.png"]})"},
      {"CompileResult with locations", via_adl(compile_result(true)),
       R"({"success":true,"pdfPath":"/w/a.pdf","texPath":"/w/a.tex","log":"log","errors":["e1"],"parsedErrors":[{"errorType":"error","message":"Undefined","line":12,"file":null,"context":"l.12 x"}],"durationMs":1500,"pageImages":["p1.png"],"latexErrors":[{"message":"Undefined control sequence","line":3,"context":"l.3 \\fracc","question":2,"field":"reponse","macro":"\\fracc"},{"message":"Missing $","line":null,"context":null,"question":null,"field":null,"macro":null}]})"},
      {"CompileResult, keys sorted", ordered_json(latex::to_json_value(compile_result(true))),
       R"({"durationMs":1500,"errors":["e1"],"latexErrors":[{"context":"l.3 \\fracc","field":"reponse","line":3,"macro":"\\fracc","message":"Undefined control sequence","question":2},{"context":null,"field":null,"line":null,"macro":null,"message":"Missing $","question":null}],"log":"log","pageImages":["p1.png"],"parsedErrors":[{"context":"l.12 x","errorType":"error","file":null,"line":12,"message":"Undefined"}],"pdfPath":"/w/a.pdf","success":true,"texPath":"/w/a.tex"})"},
      {"ExportedQuestion", latex::to_ordered_json(latex::ExportedQuestion{"E", "R", "D", "T", "P"}),
       R"({"enonce":"E","reponse":"R","details":"D","theme":"T","prompt":"P"})"},
      {"PathValidation", util::to_json(util::PathValidation{true, false, true, std::nullopt}),
       R"({"exists":true,"writable":false,"canCreate":true,"error":null})"},
      {"PathValidation with error", util::to_json(util::PathValidation{false, false, false, "Non"}),
       R"({"exists":false,"writable":false,"canCreate":false,"error":"Non"})"},
      {"ProviderInfo", llm::to_json(llm::ProviderInfo{"ollama", "Ollama", false, "llama3", {"llama3", "phi"}}),
       R"({"id":"ollama","name":"Ollama","requiresApiKey":false,"defaultModel":"llama3","availableModels":["llama3","phi"]})"},
      {"GeneratedQuestion", llm::to_json(llm::GeneratedQuestion{"T", "E", "R", "D", "P"}),
       R"({"theme":"T","enonce":"E","reponse":"R","details":"D","promptUsed":"P"})"},
      {"ModifiedContent", llm::to_json(llm::ModifiedContent{"C", "m"}), R"({"content":"C","modelUsed":"m"})"},
      {"SchoolPeriod", models::to_ordered_json(models::SchoolPeriod{"Periode 1", "01_09_2026", "16_10_2026", 1, "Toussaint"}),
       R"({"label":"Periode 1","start":"01_09_2026","end":"16_10_2026","periodNumber":1,"vacationAfter":"Toussaint"})"},
      {"QuestionSetDto", models::to_ordered_json(models::QuestionSetDto{"4A", "02_10_2026", {q1, q2}}),
       R"({"classe":"4A","date":"02_10_2026","questions":[{"theme":"T","enonce":"E","reponse":"R","details":"D","prompt":"P","sty_source":"f.sty"},{"theme":"T2","enonce":"","reponse":"","details":"","prompt":""}]})"},
      {"QuestionSetJson", models::to_ordered_json(models::QuestionSetJson{"4A", "d", {{"question2", q2}, {"question1", q1}}}),
       R"({"classe":"4A","date":"d","questions":{"question1":{"theme":"T","enonce":"E","reponse":"R","details":"D","prompt":"P","sty_source":"f.sty"},"question2":{"theme":"T2","enonce":"","reponse":"","details":"","prompt":""}}})"},
      {"SimulationParamsDto", models::to_ordered_json(params),
       R"({"stability_multiplier":2.5,"template_weights":{"a":0.5,"b":1.0},"templates_per_session":3})"},
      {"SharingSettings", sharing::to_json(settings),
       R"({"zr_sharing_enabled":false,"zr_sharing_publish_dir":"","zr_sharing_mode":"manual","zr_sharing_publish_time":"06:00","zr_sharing_confirm_before_send":true,"zr_sharing_share_links":{"3B":"https://x/3b","4A":"https://x/4a"},"zr_sharing_compress":true})"},
      {"PublishQueueItem with target", sharing::to_json(queued),
       R"({"id":"q1","classe":"4A","date":"02_10_2026","publishAt":"2026-10-02T06:00","status":"failed","files":["a.pdf"],"error":null,"targetPath":"/pub/a.pdf"})"},
      {"PublishQueueItem with error", sharing::to_json(failed),
       R"({"id":"q2","classe":"4A","date":"03_10_2026","publishAt":"t","status":"pending","files":[],"error":"Erreur"})"},
      {"PeriodReport", evaluation::to_json(report),
       R"({"classe":"4A","level":"4e","periodLabel":"P1","dateMin":"01_09_2026","dateMax":"20_10_2026","totalSessions":4,"totalQuestionsGenerated":20,"themesCovered":[{"theme":"Fractions","sessionsCount":3,"questionsCount":12,"avgSuccessRate":0.7,"status":"in_progress"},{"theme":"Aires","sessionsCount":1,"questionsCount":4,"status":"not_evaluated"}],"evaluations":[{"id":"e1","date":"02_10_2026","questionCount":5,"themes":["Fractions"]},{"id":"e2","date":"03_10_2026","questionCount":4,"successRate":0.1,"themes":[]}],"overallSuccessRate":0.7,"overallTrend":"stable","analysis":{"classe":"","level":"","totalEvaluations":0,"totalQuestionsAnalyzed":0,"weakQuestions":[],"mediumQuestions":[],"strongQuestions":[],"themesSummary":[],"suggestions":[]},"generatedAt":"2026-10-21T08:00:00Z"})"},
      {"ClassEvalAnalysis", evaluation::to_json(class_analysis()),
       R"({"classe":"4A","level":"4e","period":["01_09_2026",""],"totalEvaluations":2,"totalQuestionsAnalyzed":3,"weakQuestions":[{"theme":"Fractions","enonce":"1/3+1/6","reponse":"1/2","successRate":0.3,"evalCount":2,"totalAttempts":9,"sourceEvalIds":["e1","e2"]}],"mediumQuestions":[],"strongQuestions":[],"themesSummary":[{"theme":"Fractions","questionCount":1,"avgSuccessRate":0.7,"trend":"stable","evalCount":2}],"suggestions":["Revoir"]})"},
      {"ReinforcementSuggestion", evaluation::to_json(with_details),
       R"({"theme":"T","enonce":"E","reponse":"R","details":"D","successRate":0.25,"reason":"Taux","priority":"high","sourceTemplate":"a.sty"})"},
      {"ReinforcementSuggestion without details", evaluation::to_json(bare),
       R"({"theme":"T","enonce":"E","reponse":"R","successRate":0.5,"reason":"Theme","priority":"medium"})"},
      {"EvaluationsOverview", evaluation::to_json(overview),
       R"({"evaluations":[{"id":"e1","classe":"4A","dateCreated":"02_10_2026","questionCount":5,"participants":20,"successRate":0.7}],"totalEvaluations":1,"avgSuccessRate":0.7})"},
      {"DashboardStats", evaluation::to_json(dashboard),
       R"({"levels":[{"levelId":"4e","levelName":"Quatrieme","totalSeries":3,"color":"#fff"}],"themesByLevel":{"3e":[],"4e":[{"theme":"Fractions","count":2,"percentage":66.66667,"color":"#f00"}]},"totalQuestions":30})"},
      {"LevelStats", evaluation::to_json(level_stats),
       R"({"levelId":"4e","totalSeries":3,"seriesByMonth":[{"month":"2026-09","count":2}],"themes":[{"theme":"Aires","count":1,"percentage":33.333336,"color":"#0f0"}]})"},
      {"EvaluationAnalysis", evaluation::to_json(results),
       R"({"evaluationId":"e1","participants":20,"globalSuccessRate":0.7,"themes":[{"theme":"Fractions","questionCount":2,"avgSuccessRate":0.55}],"perQuestionSuccessRate":[0.5,null],"recommendations":["Bien"],"questionStatements":[]})"},
      {"ModelImportResult", via_adl(imported),
       R"({"cancelled":false,"imported":true,"destPath":"/m/a.tex","name":"a.tex","report":{"capacity":2,"hasReponse":true,"hasDetails":false,"hasMetadata":false,"detectedKind":"zr","hasTimer":false,"usable":true,"problems":["p"],"guidelines":[]}})"},
      {"ModelImportResult cancelled", via_adl(resource_studio::ModelImportResult{true, false, {}, {}, {}}),
       R"({"cancelled":true,"imported":false,"destPath":null,"name":null,"report":null})"},
  };
  // The comparison is on text and not on JSON values, since it must also pin key order and number
  // digits. EXPECT_EQ lets the loop go on after a mismatch, so one run names every record that
  // differs.
  for (const Case& c : cases) EXPECT_EQ(json::to_compact_text(c.written), c.text) << c.record;
}

}  // namespace
}  // namespace vz
