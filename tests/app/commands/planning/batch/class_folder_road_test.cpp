// A teacher's road on a fresh workspace: class "4a" of level 4eme in the planning, series made by
// hand in the generator before any batch created the level folder, then a period generated. The
// hand-made series stay the sessions' series for every reader, and the batch writes none for them.
// Then two parallel classes of one level, the second reusing the first one's sessions.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/planning/batch/batch.hpp"
#include "app/commands/planning/planning.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/sharing/sharing.hpp"
#include "core/evaluation/dashboard.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/random.hpp"
#include "tests/support/planning_fixture.hpp"
#include "tests/support/support.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Four plain strings in braces make a JSON array, since nlohmann reads braces as an object only
// when every element is a pair that starts with a string. The paths are relative; generate()
// supplies the templates folder.
json templates() {
  return {"6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty",
          "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"};
}

// The label stays the same whatever dates are passed. target_sessions is 0, yet the parallel-class
// test expects all 14 slots of its period to be filled, so a zero must not be taken as a quota of
// no sessions.
json a_period(const std::string& start, const std::string& end) {
  return {{"label", "Periode 2"}, {"start", start}, {"end", end}, {"template_ids", templates()},
          {"enabled", true},      {"target_sessions", 0}};
}

// Returns how many sessions the batch created. A failed batch also returns 0, but the EXPECT has
// already marked the test as failed by then, so a caller that expects 0 cannot pass on an error.
std::uint32_t generate(const fs::path& base, const std::string& cls) {
  planning_batch::GenerationRequest rq;
  rq.generated_base = base.string();
  rq.class_id = cls;
  rq.templates_folder = (test::fixtures_dir() / "templates").string();
  auto r = planning_batch::generate_progression_batch(rq, nullptr);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? r->sessionsCreated : 0;
}

// Every identifier of the month file that holds `needle`.
std::vector<std::string> ids_with(const fs::path& file, const std::string& needle) {
  // A missing month file gives an empty list, just like a file without a match. A check for
  // emptiness therefore proves something only when the file is known to exist.
  std::vector<std::string> out;
  if (!fs::exists(file)) return out;
  // The parsed document needs a name of its own: items() refers to it, and a temporary inside the
  // range-for would be gone before the loop body ran.
  const json db = json::parse(test::read_file(file));
  for (const auto& [id, set] : db.items())
    if (id.find(needle) != std::string::npos) out.push_back(id);
  return out;
}

// Returns the first session with that date across the periods, or a JSON null. Reading ["status"]
// on that null gives another null, so a missing session shows up as a failed comparison and not as
// an exception. The "periods" key must be present, because by_period is const and operator[]
// cannot add it.
json session_of(const json& by_period, const std::string& date) {
  for (const auto& p : by_period["periods"])
    for (const auto& s : p["sessions"])
      if (s["date"] == date) return s;
  return nullptr;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// holding just planning.json.
class HandMadeSeries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thursdays 03/12, 10/12 and 17/12/2026.
    test::write_file(base() / "planning.json", test::december_class_planning(templates()).dump(2));
  }
  fs::path base() const { return tmp_.path(); }
  std::string b() const { return base().string(); }

  // What the generator wrote before a class of the planning had one folder: the series and its
  // PDF under the folder named after the class.
  void stored_under_class_folder(const std::string& date) {
    // The series key and the PDF name follow the same pattern, for example ZR_17_12_2026_4a. The
    // month is fixed in both paths below, so the date must fall in December 2026, and the file is
    // built with this one series.
    json db = {{"ZR_" + date + "_4a",
                {{"classe", "4a"},
                 {"date", date},
                 {"questions", {{"question1", {{"theme", "Calcul"}, {"enonce", "Fait main " + date},
                                               {"reponse", "r"}, {"details", "d"}, {"prompt", ""}}}}}}}};
    test::write_file(base() / "4a" / "database" / "database_2026_12.json", db.dump(2));
    // The date is part of the PDF's content so that a later comparison of bytes can tell one
    // session's file from another's.
    test::write_file(base() / "4a" / "pdf" / "2026" / "12" / ("ZR_" + date + "_4a.pdf"), "%PDF-1.4 fait main " + date);
  }
  // The generator's save now, before any batch: the level folder is created for it.
  void saved_by_generator(const std::string& date) {
    models::QuestionSetDto set{"4a", date, {models::SingleQuestionDto{"Calcul", "Fait main " + date, "r", "d", "", std::nullopt}}};
    auto saved = questions::save_question_set(set, b(), std::nullopt);
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_NE(saved->find("4eme"), std::string::npos) << *saved;
    // Its compilation writes beside it, in the level folder.
    test::write_file(base() / "4eme" / "pdf" / "2026" / "12" / ("ZR_" + date + "_4a.pdf"), "%PDF-1.4 fait main " + date);
  }

  test::TempDir tmp_;
};

TEST_F(HandMadeSeries, StaysTheSessionsSeriesForEveryReaderAfterABatch) {
  // One row per way of storing a series: the text shown on failure, the session's date and the PDF
  // that publication is expected to copy.
  struct Made {
    const char* how;
    std::string date;
    fs::path pdf;
  };
  const std::vector<Made> made = {
      {"stored under the class folder by an earlier version", "17_12_2026",
       base() / "4a" / "pdf" / "2026" / "12" / "ZR_17_12_2026_4a.pdf"},
      {"saved by the generator before the level folder existed", "10_12_2026",
       base() / "4eme" / "pdf" / "2026" / "12" / "ZR_10_12_2026_4a.pdf"},
  };
  // This goes first so that the folder "4a" already exists, and "4eme" does not, when the
  // generator saves. Its save must still land in the level folder.
  stored_under_class_folder("17_12_2026");
  saved_by_generator("10_12_2026");

  // The batch fills the one session left, and writes nothing for the hand-made ones.
  ASSERT_EQ(generate(base(), "4a"), 1u);
  const fs::path level_month = base() / "4eme" / "database" / "database_2026_12.json";
  // Finding this series also proves that the level's month file exists, which gives the empty
  // result on the next line its meaning.
  EXPECT_EQ(ids_with(level_month, "03_12_2026").size(), 1u);
  EXPECT_TRUE(ids_with(level_month, "17_12_2026").empty());
  EXPECT_EQ(ids_with(level_month, "10_12_2026").size(), 1u);  // the generator's own save
  // A second run finds the three Thursdays taken and adds nothing.
  EXPECT_EQ(generate(base(), "4a"), 0u);

  auto by_period = planning::get_class_sessions_by_period(b(), "4a");
  ASSERT_TRUE(by_period) << by_period.error();
  auto counted = planning::count_period_sessions(b(), "4a", 0);
  ASSERT_TRUE(counted) << counted.error();
  auto status = planning::get_class_planning_status(b(), "4a");
  ASSERT_TRUE(status) << status.error();
  auto dates = questions::list_available_dates(b(), "4a", std::string("2026"), std::string("12"));
  ASSERT_TRUE(dates) << dates.error();
  const auto dashboard = evaluation::dashboard_stats(base());

  // Two hand-made series plus one from the batch make 3. Just the hand-made ones have a PDF, hence
  // 2 compiled.
  EXPECT_EQ((*counted)["generatedSessions"], 3);
  EXPECT_EQ((*counted)["compiledSessions"], 2);
  EXPECT_EQ((*counted)["itemCount"], 3);
  EXPECT_TRUE((*counted)["missingDates"].empty());
  EXPECT_EQ(status->completed, 3u);
  EXPECT_EQ(dates->items.size(), 3u);
  // Stays 0 if the dashboard has no such level, so the comparison below fails in that case too.
  std::uint32_t series_4eme = 0;
  for (const auto& l : dashboard.levels)
    if (l.levelId == "4eme") series_4eme = l.totalSeries;
  EXPECT_EQ(series_4eme, 3u);

  for (const auto& m : made) {
    SCOPED_TRACE(m.how);
    // Generator: the series opens, with its preview and PDF.
    auto opened = questions::load_question_set_from_database(b(), "4a", m.date, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_FALSE(opened->questions.empty());
    // The text carries the date, so a series replaced by the batch or swapped with the other
    // hand-made one would not match.
    EXPECT_EQ(opened->questions[0].enonce, "Fait main " + m.date);
    auto preview = questions::get_series_preview("4a", m.date, b(), std::nullopt);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_TRUE(preview->hasPdf);
    auto pdf = questions::check_pdf_exists("4a", m.date, b());
    ASSERT_TRUE(pdf) << pdf.error();
    EXPECT_TRUE(pdf->exists);
    // The history's date list.
    bool listed = false;
    for (const auto& i : dates->items) listed = listed || (i.date == m.date && i.filename == "ZR_" + m.date + "_4a");
    EXPECT_TRUE(listed);
    // Planning > Sessions.
    EXPECT_EQ(session_of(*by_period, m.date)["status"], "compiled");
    // Publication copies that PDF.
    const fs::path publish = base().parent_path() / (base().filename().string() + "-publish");
    auto published = sharing_commands::publish_class_pdfs(base(), publish, "4a", m.date, std::nullopt);
    ASSERT_TRUE(published) << published.error();
    ASSERT_EQ(published->size(), 1u);
    // The published path uses the class, "4a", even for the PDF that is stored under "4eme".
    EXPECT_EQ(test::read_file(publish / "4a" / "2026" / "12" / m.pdf.filename()), test::read_file(m.pdf));
    fs::remove_all(publish);
  }
  EXPECT_EQ(session_of(*by_period, "03_12_2026")["status"], "generated");
}

// Parallel classes: "6e-c" reuses "6e-b" on Monday slot 1 and Thursday slot 2.
class ReusedSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    // A class without its own progression gets no progression_id key at all. That is the case of
    // "6e-c", whose sessions can come only from the reuse rules.
    auto cls = [](const std::string& label, bool own_progression) {
      json c = {{"label", label},
                {"level", "6eme"},
                {"schedule", json::array({{{"day", "lun"}, {"slot", 1}}, {{"day", "jeu"}, {"slot", 2}}})},
                {"validity", {{"start", "01_09_2025"}, {"end", "17_10_2025"}}}};
      if (own_progression) c["progression_id"] = "prog_6";
      return c;
    };
    // Source and target share day and slot, so each reused session falls on the same date as its
    // source.
    auto rule = [](const std::string& day, int slot) {
      return json{{"target_class", "6e-c"}, {"target_day", day},  {"target_slot", slot},
                  {"source_class", "6e-b"}, {"source_day", day}, {"source_slot", slot}};
    };
    json planning = {{"version", 2},
                     {"classes", {{"6e-b", cls("6e B", true)}, {"6e-c", cls("6e C", false)}}},
                     {"reuse_rules", json::array({rule("lun", 1), rule("jeu", 2)})},
                     {"progressions",
                      {{"prog_6",
                        {{"id", "prog_6"}, {"class_id", "6e-b"}, {"zone", "A"}, {"school_year", "2025-2026"},
                         {"periods", {a_period("01_09_2025", "17_10_2025")}}}}}}};
    test::write_file(base() / "planning.json", planning.dump(2));
  }
  fs::path base() const { return tmp_.path(); }
  std::string b() const { return base().string(); }
  test::TempDir tmp_;
};

TEST_F(ReusedSessions, AreTheTargetClassSessionsEverywhere) {
  // From Monday 01/09 to Friday 17/10/2025 there are 7 Mondays and 7 Thursdays, which makes 14
  // sessions.
  ASSERT_EQ(generate(base(), "6e-b"), 14u);
  // Class tests draw questions whose details are filled.
  for (const char* month : {"09", "10"}) {
    const fs::path file = base() / "6eme" / "database" / (std::string("database_2025_") + month + ".json");
    json db = json::parse(test::read_file(file));
    // Both loops bind by reference, so the details are changed inside db itself before it is
    // written back.
    for (auto& [id, set] : db.items())
      for (auto& [key, q] : set["questions"].items()) q["details"] = "d";
    test::write_file(file, db.dump(2));
  }
  // One PDF, named after the source class. Any compiled session reported for "6e-c" below must
  // have been reached through the reuse rule.
  test::write_file(base() / "6eme" / "pdf" / "2025" / "09" / "ZR_01_09_2025_6e-b.pdf", "%PDF-1.4 6e-b");

  auto status = planning::get_class_planning_status(b(), "6e-c");
  ASSERT_TRUE(status) << status.error();
  // The 14 sessions count as reused and bring the class to 100 percent, although it has no series
  // of its own.
  EXPECT_EQ(status->reused, 14u);
  EXPECT_EQ(status->percent, 100.0f);

  auto counted = planning::count_period_sessions(b(), "6e-c", 0);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ((*counted)["generatedSessions"], 14);
  EXPECT_EQ((*counted)["compiledSessions"], 1);
  EXPECT_EQ((*counted)["itemCount"], 14);
  EXPECT_TRUE((*counted)["missingDates"].empty());

  auto by_period = planning::get_class_sessions_by_period(b(), "6e-c");
  ASSERT_TRUE(by_period) << by_period.error();
  // Monday 01/09 has the source's PDF; Thursday 04/09 has a series but no PDF.
  EXPECT_EQ(session_of(*by_period, "01_09_2025")["status"], "compiled");
  EXPECT_EQ(session_of(*by_period, "04_09_2025")["status"], "generated");

  auto analysis = planning_batch::compute_retention_analysis(b(), "6e-c", 0);
  ASSERT_TRUE(analysis) << analysis.error();
  EXPECT_EQ(analysis->total_sessions, 14u);

  // A fixed seed makes the draw the same on each run.
  util::SeededRandom rng(5);
  // The dates span the whole period, and the 6 is the number of questions checked below.
  evaluation::CreationRequest rq{b(), b(), "6e-c", "01_09_2025", "17_10_2025", 6, std::nullopt, false, std::nullopt};
  auto ev = evaluation::create_evaluation(rq, rng);
  ASSERT_TRUE(ev) << ev.error();
  EXPECT_EQ(ev->questions.size(), 6u);

  // Publication: the compiled reused session is the class's, with the source's PDF.
  auto compiled = models::period_session_dates(base(), "6e-c", 0);
  ASSERT_TRUE(compiled) << compiled.error();
  EXPECT_EQ(compiled->compiled_dates, std::vector<std::string>{"01_09_2025"});
  const fs::path publish = base().parent_path() / (base().filename().string() + "-publish");
  auto published = sharing_commands::publish_class_pdfs(base(), publish, "6e-c", "01_09_2025", std::nullopt);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->size(), 1u);
  fs::remove_all(publish);

  // Generation leaves the reused sessions alone.
  EXPECT_EQ(generate(base(), "6e-c"), 0u);
  // The count of 0 does not show what is on disk, so the level's month files, which hold the
  // source's series, are searched for identifiers of the target class.
  for (const char* month : {"09", "10"})
    EXPECT_TRUE(ids_with(base() / "6eme" / "database" / (std::string("database_2025_") + month + ".json"), "6e-c").empty());
}

}  // namespace
}  // namespace vz
