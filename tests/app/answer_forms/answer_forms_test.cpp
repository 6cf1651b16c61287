// The exact JSON texts of the records that the command modules answer: keys, their order, which
// members are left out and which are written null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/commands/compilation/models.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/feedback/feedback.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/resource_studio/resource_studio.hpp"
#include "app/commands/workspace/categories.hpp"
#include "app/commands/workspace/discovery.hpp"
#include "app/commands/sharing/sharing.hpp"
#include "app/commands/templates/templates.hpp"
#include "app/commands/testing/testing.hpp"
#include "app/ws/server.hpp"
#include "core/json/writer.hpp"

namespace vz {
namespace {

using nlohmann::ordered_json;

// One row of the table. The comparison is made on finished text rather than on parsed JSON, so a
// moved key, or a null where the key should be absent, shows up as a difference.
struct Case {
  // Label streamed into the failure message. Rows that try the same record twice add a word such
  // as "bare" or "sent" so that a failure points at one of them.
  std::string record;
  // The ordered flavour keeps keys in insertion order, while the library's default json type sorts
  // them by name. With the sorted type, {"name":"r","path":...,"layoutType":...} would come out
  // with "containerFields" first and the order could not be tested.
  ordered_json written;
  // Expected text byte for byte, in compact form: no spaces after colons or commas, and no final
  // newline.
  std::string text;
};

// Records needing several statements, or used by more than one row, are built first, and the table
// then pairs each result with its text. Most records are filled by position, so adding or moving a
// field in the middle of a struct shifts the values after it. That may still compile when the
// types fit, so recheck these initialisers whenever a record changes.
TEST(AnswerForms, EachRecordWritesItsKeysInOrderWithItsAbsentAndNullRules) {
  // Shared by three rows that treat its last member differently: the loaded series writes
  // "zrId":"zr-1", while the date list and the existing PDF write just classId and label.
  const questions::ReusedFrom reused{"4B", "4e B", "zr-1"};
  questions::AvailableDateItem date_item;
  // The shape is set explicitly here, and year_item below leaves it at its default. It gets no key
  // of its own in the expected text; what differs is the set of keys each item writes.
  date_item.shape = questions::AvailableDateItem::Shape::Date;
  date_item.date = "02_10_2026";
  date_item.filename = "4A_02_10_2026.json";
  // A non-zero count, so that the number in the text can't be mistaken for a default value.
  date_item.filledCount = 5;
  date_item.hasPartage = true;
  date_item.reusedFrom = reused;
  // Counterpart of date_item in the same list: its expected text is just {"year":"2026"}, so the
  // unset date, filename, count and sharing flag must leave no trace, not even null, zero or
  // false.
  questions::AvailableDateItem year_item;
  year_item.year = "2026";
  resource_studio::RecipeSummary recipe{"r", "/r.json", "grid", {"titre"}};
  // This converter fills its first argument instead of returning a value, so it has to run before
  // the table is initialised; otherwise the row would hold null.
  ordered_json recipe_json;
  to_json(recipe_json, recipe);
  // The two empty optionals at the end follow different rules: the expected text ends with
  // "error":null, and the other one has no key at all.
  sharing::PublishQueueItem added{"q1", "4A", "d", "t", sharing::PublishStatus::pending, {"a.pdf"}, std::nullopt,
                                  std::nullopt};
  // The three empty optionals of the question are left out. The counts 2, 1 and 0 become recentZr,
  // weakReview and fallback, and the zero is still written.
  evaluation::PreviewQuestionsResult preview{
      {{1, "d", "T", "E", "R", std::nullopt, "zr", true, std::nullopt, std::nullopt}}, {2, 1, 0}};
  // JSON has no way to write NaN. As the max of a VariableSummary it must give "max":null with the
  // key kept, next to "min":1.5.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers three rules at once: the kind is written as the text "zr_request", the empty optional
  // after revision 7 leaves no key, and the context keeps "url" before "a", an order that sorting
  // would reverse.
  feedback::FeedbackEnvelope report{"f1", feedback::FeedbackKind::ZrRequest, "2026-10-02T08:00:00+00:00", "1.2.0", 7u,
                                    std::nullopt, "h", ordered_json{{"url", "/x"}, {"a", 1}}, "Bonjour"};
  // Left wholly at its defaults to pin what an unfilled report looks like.
  feedback::FeedbackEnvelope bare_report;

  // Absent and null are separate rules, chosen per record: an empty error is "error":null in
  // PdfPagesResult but missing from a successful BatchPreviewReport result, whose sibling shows
  // that an empty pageImages stays as []. Booleans differ too: a false createdAtStartup is
  // dropped, while a false hasConfig is written. CategoriesConfig is given 6e first yet must list
  // 5e first. FeedbackConfig is built from its defaults, so changing one of them, such as the 32,
  // breaks its row. Keys like steps_count and active_connections keep their underscores among
  // camelCase neighbours.
  const std::vector<Case> cases = {
      {"RootCandidate", shared::to_json(std::vector<shared::RootCandidate>{{"/w", "/w/config", true, false, "env", false},
                                                                          {"/v", "/v/config", false, true, "exe", true}}),
       R"([{"root":"/w","configDir":"/w/config","hasConfig":true,"writable":false,"source":"env"},{"root":"/v","configDir":"/v/config","hasConfig":false,"writable":true,"source":"exe","createdAtStartup":true}])"},
      {"AppPaths", shared::to_json(shared::AppPaths{"r", "c", "i", "g", "p", "pl", "t", "im", "s", "re", "b", "st", "ca"}),
       R"({"root":"r","config":"c","inputs":"i","generated":"g","previews":"p","planning":"pl","templatesTex":"t","images":"im","styles":"s","remarks":"re","bugReports":"b","sticker":"st","calculatrice":"ca"})"},
      {"CategoriesConfig", shared::to_json(shared::CategoriesConfig{{{"6e", {"Nombres", "Aires"}}, {"5e", {}}}}),
       R"({"categoriesParNiveau":{"5e":[],"6e":["Nombres","Aires"]}})"},
      {"RecipeSummary", recipe_json, R"({"name":"r","path":"/r.json","layoutType":"grid","containerFields":["titre"]})"},
      {"DuplicateEvaluationResult", evaluation::to_json(evaluation::DuplicateEvaluationResult{"e2", "4A", "4e", 6}),
       R"({"id":"e2","classe":"4A","level":"4e","questionCount":6})"},
      {"PreviewQuestionsResult", evaluation::to_json(preview),
       R"({"questions":[{"index":1,"date":"d","theme":"T","enonce":"E","reponse":"R","source":"zr","fromProgression":true}],"sources":{"recentZr":2,"weakReview":1,"fallback":0}})"},
      {"FeedbackConfig", feedback::to_json(feedback::FeedbackConfig{}),
       R"({"enabled":true,"maxPayloadKb":32,"minAppVersion":"0.0.0"})"},
      {"ContentSyncResult", feedback::to_json(feedback::ContentSyncResult{4, 2}), R"({"revision":4,"filesWritten":2})"},
      {"FeedbackSubmitResult", feedback::to_json(feedback::FeedbackSubmitResult{"f1", "queued", "offline"}),
       R"({"id":"f1","status":"queued","reason":"offline"})"},
      {"FeedbackSubmitResult sent", feedback::to_json(feedback::FeedbackSubmitResult{"f1", "sent", std::nullopt}),
       R"({"id":"f1","status":"sent"})"},
      {"FeedbackFlushResult", feedback::to_json(feedback::FeedbackFlushResult{1, 2}), R"({"sent":1,"stillQueued":2})"},
      {"ContentCheckResult", feedback::to_json(feedback::ContentCheckResult{3, 4u, true, std::nullopt, "r"}),
       R"({"installedRevision":3,"availableRevision":4,"updateAvailable":true,"reason":"r"})"},
      {"WsStatus", ws::to_json(ws::WsStatus{true, 9876, 2}), R"({"enabled":true,"port":9876,"active_connections":2})"},
      {"TemplateEntry", templates::to_ordered_json(templates::TemplateEntry{"a.sty", "/t/a.sty", "N/a.sty", "N", "c1",
                                                                            "Nombres", 3, 2, true, std::nullopt, "#fff"}),
       R"({"name":"a.sty","path":"/t/a.sty","relativePath":"N/a.sty","category":"N","compartment":"c1","theme":"Nombres","versionCount":3,"variableCount":2,"hasHeader":true,"color":"#fff"})"},
      {"TemplateEntry bare", templates::to_ordered_json(templates::TemplateEntry{"a.sty", "p", "r", "N", std::nullopt,
                                                                                 "T", 0, 0, false, std::nullopt, std::nullopt}),
       R"({"name":"a.sty","path":"p","relativePath":"r","category":"N","theme":"T","versionCount":0,"variableCount":0,"hasHeader":false})"},
      {"ThemeCount", templates::to_ordered_json(templates::ThemeCount{"T", 2, "#000"}),
       R"({"theme":"T","count":2,"color":"#000"})"},
      {"VariableSummary", templates::to_ordered_json(templates::VariableSummary{"a", "entier", 1.5, nan}),
       R"({"name":"a","type":"entier","min":1.5,"max":null})"},
      {"BatchPreviewReport",
       templates::to_ordered_json(templates::BatchPreviewReport{
           2, 1, 1,
           {{"/a.sty", "a", true, std::nullopt, "/a.pdf", {"a.png"}, 10}, {"/b.sty", "b", false, "Echec", std::nullopt, {}, 5}},
           15}),
       R"({"total":2,"success":1,"failed":1,"results":[{"path":"/a.sty","name":"a","success":true,"pdfPath":"/a.pdf","pageImages":["a.png"],"durationMs":10},{"path":"/b.sty","name":"b","success":false,"error":"Echec","pageImages":[],"durationMs":5}],"durationMs":15})"},
      {"TemplatePreviewStatus", templates::to_ordered_json(templates::TemplatePreviewStatus{true, {"i.png"}, "/p.pdf"}),
       R"({"hasPreview":true,"images":["i.png"],"pdfPath":"/p.pdf"})"},
      {"RecentSeries", questions::to_ordered_json(questions::RecentSeries{{{"4A", "4e A", {"02_10_2026"}}}}),
       R"({"classes":[{"classe":"4A","label":"4e A","dates":["02_10_2026"]}]})"},
      {"AvailableDatesResult", questions::to_ordered_json(questions::AvailableDatesResult{"dates", {date_item, year_item}}),
       R"({"resultType":"dates","items":[{"date":"02_10_2026","filename":"4A_02_10_2026.json","filledCount":5,"hasPartage":true,"reusedFrom":{"classId":"4B","label":"4e B"}},{"year":"2026"}]})"},
      {"LoadedSeries", questions::to_ordered_json(questions::LoadedSeries{{"4A", "d", {}}, reused}),
       R"({"classe":"4A","date":"d","questions":[],"reusedFrom":{"classId":"4B","label":"4e B","zrId":"zr-1"}})"},
      {"QuestionSetFileEntry", questions::to_ordered_json(questions::QuestionSetFileEntry{"f.json", "/f.json", "4A", "d", 3}),
       R"({"filename":"f.json","filepath":"/f.json","classe":"4A","date":"d","filledCount":3})"},
      {"DefaultPaths", questions::to_ordered_json(questions::DefaultPaths{"t", "q", "g", "p"}),
       R"({"templatesBase":"t","questionsBase":"q","generatedBase":"g","previewsBase":"p"})"},
      {"PdfExistsResult", questions::to_ordered_json(questions::PdfExistsResult{false, std::nullopt, std::nullopt}),
       R"({"exists":false,"path":null})"},
      {"PdfExistsResult reused", questions::to_ordered_json(questions::PdfExistsResult{true, "/a.pdf", reused}),
       R"({"exists":true,"path":"/a.pdf","reusedFrom":{"classId":"4B","label":"4e B"}})"},
      {"GeneratedFileEntry", questions::to_ordered_json(questions::GeneratedFileEntry{"pdf", "/a.pdf", false}),
       R"({"fileType":"pdf","path":"/a.pdf","exists":false})"},
      {"DestinationCheck", questions::to_ordered_json(questions::DestinationCheck{{{"/a.pdf", true, "Le PDF", "pdf"}}, true}),
       R"({"files":[{"path":"/a.pdf","exists":true,"description":"Le PDF","fileType":"pdf"}],"hasCollision":true})"},
      {"SeriesPreview", questions::to_ordered_json(questions::SeriesPreview{{"p1.png"}, 1, true, std::nullopt}),
       R"({"images":["p1.png"],"pageCount":1,"hasPdf":true})"},
      {"TestScenarioSummary", testing_tools::to_json(testing_tools::TestScenarioSummary{"s", "panel", "/s.json", "n", 4u}),
       R"({"name":"s","panel":"panel","path":"/s.json","notes":"n","steps_count":4})"},
      {"TestScenarioSummary bare",
       testing_tools::to_json(testing_tools::TestScenarioSummary{"s", "panel", "/s.json", std::nullopt, std::nullopt}),
       R"({"name":"s","panel":"panel","path":"/s.json"})"},
      {"LatexModelEntry", compilation::to_ordered_json(std::vector<compilation::LatexModelEntry>{
                              {"m.tex", "/m.tex", "zr", 10, true, "grille"}}),
       R"([{"name":"m.tex","path":"/m.tex","templateType":"zr","capacity":10,"hasTimer":true,"kind":"grille"}])"},
      {"PdfPagesResult", compilation::to_ordered_json(compilation::PdfPagesResult{true, {"p.png"}, 3, std::nullopt, "poppler", 150u, {"n"}}),
       R"({"success":true,"images":["p.png"],"pageCount":3,"error":null,"toolUsed":"poppler","dpi":150,"notices":["n"]})"},
      {"PublishDirStatus", sharing_commands::to_json(sharing_commands::PublishDirStatus{true, false, "m"}),
       R"({"exists":true,"writable":false,"message":"m"})"},
      {"PublishResult", sharing_commands::to_json(sharing_commands::PublishResult{false, "q1", std::nullopt, "Erreur"}),
       R"({"success":false,"id":"q1","path":null,"error":"Erreur"})"},
      {"PeriodQueueSummary", sharing_commands::to_json(sharing_commands::PeriodQueueSummary{4, 3, 1, {added}}),
       R"({"totalSessions":4,"compiled":3,"alreadyQueuedOrPublished":1,"added":[{"id":"q1","classe":"4A","date":"d","publishAt":"t","status":"pending","files":["a.pdf"],"error":null}]})"},
      {"SharingStats", sharing_commands::to_json(sharing_commands::SharingStats{5, 2, 1}),
       R"({"total":5,"classes":2,"thisMonth":1})"},
  };
  // EXPECT_EQ doesn't stop the test, so one run reports every row that differs.
  for (const Case& c : cases) EXPECT_EQ(json::to_compact_text(c.written), c.text) << c.record;
  // Checked outside the table because envelope_text already returns the finished text, so this
  // also covers its own choice of writer and spacing.
  EXPECT_EQ(feedback::envelope_text(report),
            R"({"id":"f1","type":"zr_request","createdAt":"2026-10-02T08:00:00+00:00","appVersion":"1.2.0","inputsRevision":7,"machineHash":"h","context":{"url":"/x","a":1},"message":"Bonjour"})");
  // Empty strings are still written as "", and the unset context as null, whereas the unset
  // inputsRevision disappears. The default kind reads "bug".
  EXPECT_EQ(feedback::envelope_text(bare_report),
            R"({"id":"","type":"bug","createdAt":"","appVersion":"","machineHash":"","context":null,"message":""})");
}

}  // namespace
}  // namespace vz
