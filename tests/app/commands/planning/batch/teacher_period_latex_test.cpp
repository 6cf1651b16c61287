// A teacher's period (teacher_period.hpp) compiled with LuaLaTeX for real.
//
// What is checked is what the teacher sees: the PDFs' text, the counts of the answers, the
// history's "Série de 6e A" marks, the folder "Ouvrir le dossier" opens.
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/commands/planning/batch/teacher_period.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vz::test::period;

TEST_F(TeacherPeriod, ShortBasketAndMendedTemplate) {
  ASSERT_NO_FATAL_FAILURE(start_period());
  const std::string good = good_template_;

  // ---- 6e B: a Thursday written by hand, then its period (the forced runs: teacher_period_test.cpp).
  const std::string hand_id = save_hand_written();
  ASSERT_EQ(hand_id, "ZR_10_12_2026_6b");
  const json hand_before = db()[hand_id];
  auto gen_b = generate("6b", false);
  EXPECT_EQ(gen_b["sessionsCreated"], 2) << gen_b;  // Thursdays 03 and 17; the Mondays are 6e A's
  const json before = db();

  // ---- Compilation of 6e A: every PDF holds the four questions drawn, never an empty fifth.
  auto first = compile("6a", false);
  EXPECT_EQ(first["compiled"], 5) << first;
  EXPECT_EQ(first["compiledWithErrors"].size(), 5u) << first;  // the broken template
  // Each error line names the template to mend by its name in the bank.
  EXPECT_NE(first["compiledWithErrors"][0].dump().find(" — template 6eme/Nombres_entiers/multiplication\""), std::string::npos)
      << first["compiledWithErrors"][0];
  const std::string monday = pdf_text(pdfs() / "ZR_07_12_2026_6a.pdf");
  EXPECT_NE(monday.find("Question 4"), std::string::npos) << monday;
  EXPECT_EQ(monday.find("Question 5"), std::string::npos) << monday;

  // ---- The template is mended. "Tout recompiler" still compiles the old text, and says so.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_template(kBroken, good);
  auto again = compile("6a", true);
  EXPECT_EQ(again["compiledWithErrors"].size(), 5u) << again;
  ASSERT_EQ(again["changedTemplates"].size(), 5u) << again;
  EXPECT_EQ(again["changedTemplates"][0]["date"], "03_12_2026");
  EXPECT_EQ(again["changedTemplates"][0]["templates"], json::array({"6eme/Nombres_entiers/multiplication"}));
  // 6e B: its two batch Thursdays are named; the hand-written one and the reused Mondays are not.
  auto changed_b = page("list_changed_template_sessions", period_args("6b"));
  std::set<std::string> b_dates;
  for (const auto& c : changed_b) b_dates.insert(c["date"].get<std::string>());
  EXPECT_EQ(b_dates, (std::set<std::string>{"03_12_2026", "17_12_2026"})) << changed_b;

  // ---- "Tirer à nouveau ces séances": the mended template's questions are drawn again.
  auto redrawn = page("redraw_changed_template_sessions", period_args("6a"));
  EXPECT_EQ(redrawn["sessionsRedrawn"], 5) << redrawn;
  EXPECT_EQ(redrawn["questionsRedrawn"], 5) << redrawn;
  EXPECT_EQ(page("list_changed_template_sessions", period_args("6a")), json::array());
  const json mended = db();
  EXPECT_EQ(mended[hand_id], hand_before);
  EXPECT_NE(mended["ZR_07_12_2026_6a"]["questions"], before["ZR_07_12_2026_6a"]["questions"]);
  auto clean = compile("6a", true);
  EXPECT_EQ(clean["compiled"], 5) << clean;
  EXPECT_FALSE(clean.contains("compiledWithErrors")) << clean;
  EXPECT_FALSE(clean.contains("changedTemplates")) << clean;
  const std::string mended_pdf = pdf_text(pdfs() / "ZR_07_12_2026_6a.pdf");
  EXPECT_NE(mended_pdf.find("Calculer"), std::string::npos) << mended_pdf;
  EXPECT_EQ(mended_pdf.find("Question 5"), std::string::npos) << mended_pdf;

  // ---- 4e B's Thursday is 6e A's, across levels: its folder and its pages are 6e A's.
  vz::test::write_file(base() / "4eme" / "pdf" / "2026" / "12" / ".keep", "");
  auto folder = page("open_generated_folder",
                     {{"classe", "4b"}, {"date", "10_12_2026"}, {"generatedBase", base().string()}});
  EXPECT_EQ(fs::weakly_canonical(folder.get<std::string>()), fs::weakly_canonical(pdfs())) << folder;
  auto preview = page("get_series_preview",
                      {{"classe", "4b"}, {"date", "10_12_2026"}, {"generatedBase", base().string()}});
  EXPECT_EQ(preview["hasPdf"], true) << preview;
  EXPECT_EQ(fs::path(preview["pdfPath"].get<std::string>()).filename(), "ZR_10_12_2026_6a.pdf") << preview;
}

// "Forcer" after the period was compiled: the PDFs of the sessions drawn again show the old
// questions. The period counts them as to compile, "Continuer" compiles them (and only them), and
// their PDFs then show the series as stored.
TEST_F(TeacherPeriod, AForcedRunAfterCompilingLeavesItsPdfsToCompileAgain) {
  ASSERT_NO_FATAL_FAILURE(start_period());
  write_template(kBroken, good_template_);
  auto counts = [&] { return page("count_period_sessions", {{"generatedBase", base().string()}, {"classId", "6a"}, {"periodIndex", 0}}); };
  auto first = compile("6a", false);
  ASSERT_EQ(first["compiled"], 5) << first;
  EXPECT_EQ(counts()["compiledSessions"], 5);

  const json before = db();
  std::map<std::string, std::string> old_text;
  for (const auto& [id, set] : before.items())
    if (id.ends_with("_6a")) old_text[id] = pdf_text(pdfs() / (id + ".pdf"));
  auto forced = generate("6a", true);
  ASSERT_EQ(forced["sessionsCreated"], 5) << forced;
  const json after = db();
  std::set<std::string> redrawn;
  for (const auto& [id, set] : after.items())
    if (id.ends_with("_6a") && before.contains(id) && before[id]["questions"] != set["questions"]) redrawn.insert(id);
  ASSERT_FALSE(redrawn.empty());
  const auto kept = static_cast<int>(5 - redrawn.size());
  auto c = counts();
  EXPECT_EQ(c["generatedSessions"], 5) << c;
  EXPECT_EQ(c["compiledSessions"], kept) << c;

  // The generator's history marks them.
  auto listed = page("list_available_dates", {{"generatedBase", base().string()}, {"classe", "6a"}, {"year", "2026"}, {"month", "12"}});
  for (const auto& i : listed["items"])
    EXPECT_EQ(i.value("pdfOutdated", false), redrawn.contains(i["filename"].get<std::string>())) << i;

  auto again = compile("6a", false);  // "Continuer": the sessions not compiled
  EXPECT_EQ(again["compiled"], static_cast<int>(redrawn.size())) << again;
  EXPECT_EQ(again["alreadyCompiled"], kept) << again;
  EXPECT_EQ(counts()["compiledSessions"], 5);
  for (const auto& i : page("list_available_dates", {{"generatedBase", base().string()}, {"classe", "6a"}, {"year", "2026"}, {"month", "12"}})["items"])
    EXPECT_FALSE(i.contains("pdfOutdated")) << i;
  // Their PDFs were written again: what they show is no longer the old draw.
  for (const auto& id : redrawn) EXPECT_NE(pdf_text(pdfs() / (id + ".pdf")), old_text[id]) << id;
}

// ---- Place of the class-test part (evaluation from these series, results, publication).
// A second TEST_F(TeacherPeriod, ...) starts from start_period() and save_hand_written() (6e A's five
// batch series, 6e B's hand-written Thursday with its details empty), compiles with compile() when
// its PDFs matter, and reads what the teacher sees through page() (the evaluation module's commands
// registered in page_registry()).

}  // namespace
