// A teacher's period played through the page's commands, with the teacher's own material, LuaLaTeX
// for real: 6e A (6a) and 6e B (6b) of level 6eme have Monday slot 1 and Thursday slot 2; 6e B reuses
// 6e A's Mondays; 4e B (4b, level 4eme) reuses 6e A's Thursdays and has a Tuesday of its own. The
// basket holds four templates for five questions a session; one template is broken when the batch
// draws from it and mended afterwards; 6e B has a Thursday written by hand with its details left
// empty. Period 2: 01/12 to 18/12/2026 (Thursdays 03, 10, 17; Mondays 07, 14).
//
// What is checked is what the teacher sees: the PDFs' text, the counts of the answers, the
// history's "Série de 6e A" marks, the folder "Ouvrir le dossier" opens.
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/planning/batch/compilation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/util/process.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "tests/support/support.hpp"

void vz_register_questions(vz::dispatch::Registry&);
void vz_register_planning(vz::dispatch::Registry&);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kBasket[] = {"6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty",
                               "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"};
constexpr const char* kBroken = "6eme/Nombres_entiers/multiplication.sty";

json planning() {
  auto cls = [](const std::string& label, const std::string& level, json schedule, const std::string& prog) {
    return json{{"label", label},
                {"level", level},
                {"schedule", std::move(schedule)},
                {"progression_id", prog},
                {"validity", {{"start", "01_12_2026"}, {"end", "18_12_2026"}}}};
  };
  const json six = json::array({{{"day", "lun"}, {"slot", 1}}, {{"day", "jeu"}, {"slot", 2}}});
  auto prog = [](const std::string& id, const std::string& owner) {
    json period = {{"label", "Periode 2"}, {"start", "01_12_2026"}, {"end", "18_12_2026"},
                   {"template_ids", kBasket}, {"enabled", true}, {"target_sessions", 0}};
    return json{{"id", id}, {"class_id", owner}, {"zone", "A"}, {"school_year", "2026-2027"}, {"periods", {period}}};
  };
  auto rule = [](const std::string& target, const std::string& day, int slot, int source_slot) {
    return json{{"target_class", target}, {"target_day", day}, {"target_slot", slot},
                {"source_class", "6a"},   {"source_day", day}, {"source_slot", source_slot}};
  };
  return {{"version", 2},
          {"classes",
           {{"6a", cls("6e A", "6eme", six, "prog_6a")},
            {"6b", cls("6e B", "6eme", six, "prog_6b")},
            {"4b", cls("4e B", "4eme", json::array({{{"day", "mar"}, {"slot", 1}}, {{"day", "jeu"}, {"slot", 1}}}),
                       "prog_4b")}}},
          {"reuse_rules", json::array({rule("6b", "lun", 1, 1), rule("4b", "jeu", 1, 2)})},
          {"progressions", {{"prog_6a", prog("prog_6a", "6a")}, {"prog_6b", prog("prog_6b", "6b")},
                            {"prog_4b", prog("prog_4b", "4b")}}}};
}

std::string pdf_text(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdftotext", .args = {pdf.native(), "-"}, .capture_output = true});
  EXPECT_TRUE(r && r->success()) << pdf;
  return r ? r->stdout_text : std::string();
}

vz::dispatch::Registry& page_registry() {
  static vz::dispatch::Registry* r = [] {
    auto* reg = new vz::dispatch::Registry;
    vz_register_planning_batch(*reg);
    vz_register_planning(*reg);
    vz_register_questions(*reg);
    return reg;
  }();
  return *r;
}

class TeacherPeriod : public ::testing::Test {
 protected:
  void SetUp() override {
    vz::test::write_file(base() / "planning.json", planning().dump(2));
    fs::copy(vz::test::fixtures_dir() / "templates", templates(), fs::copy_options::recursive);
    listener_ = app_.listen("", log_.sink());
  }
  void TearDown() override {
    log_.wait_idle(std::chrono::seconds(600));
    vz::latex::wait_for_deferred_compressions();
    app_.unlisten(listener_);
    vz::planning_batch::batch_cancel_requested().store(false);
  }
  fs::path base() const { return tmp_.path() / "zr"; }
  fs::path templates() const { return tmp_.path() / "templates"; }
  fs::path month_file() const { return base() / "6eme" / "database" / "database_2026_12.json"; }
  fs::path pdfs() const { return base() / "6eme" / "pdf" / "2026" / "12"; }
  json db() const { return json::parse(vz::test::read_file(month_file())); }

  // A page command: its answer, a failure failing the test.
  json page(const std::string& name, json args) {
    std::promise<vz::dispatch::Answer> done;
    auto f = done.get_future();
    vz::dispatch::Call call{name, vz::dispatch::Payload{std::move(args)},
                            [&done](vz::dispatch::Answer a) { done.set_value(std::move(a)); }};
    EXPECT_TRUE(vz::dispatch::invoke_handler(std::move(call), app_, page_registry())) << name;
    EXPECT_EQ(f.wait_for(std::chrono::seconds(300)), std::future_status::ready) << name;
    auto a = f.get();
    json v(a.value);
    EXPECT_TRUE(a.ok) << name << ": " << v.dump();
    return v.is_string() && (v.get<std::string>().starts_with("{") || v.get<std::string>().starts_with("["))
               ? json::parse(v.get<std::string>())
               : v;
  }
  json period_args(const std::string& cls) const {
    return {{"generatedBase", base().string()}, {"classId", cls}, {"periodIndex", 0},
            {"templatesFolder", templates().string()}};
  }
  json generate(const std::string& cls, bool force) {
    json args = period_args(cls);
    args["force"] = force;
    args["params"] = {{"templates_per_session", 5}};  // the questions-per-session preference
    return page("generate_progression_batch", args);
  }
  // The period compiled with the built-in document; the end report.
  json compile(const std::string& cls, bool force) {
    log_.clear();
    json args = period_args(cls);
    args["lualatexPath"] = "";
    args["force"] = force;
    EXPECT_EQ(page("compile_progression_batch", args), "started");
    EXPECT_TRUE(log_.wait_batch_end(std::chrono::seconds(900)));
    auto complete = log_.named("batch-complete");
    return complete.empty() ? json() : complete.back();
  }
  // The 6b series written by hand in the generator: details left empty (they are optional).
  std::string save_hand_written() {
    json set = {{"classe", "6b"},
                {"date", "10_12_2026"},
                {"questions", json::array({{{"theme", "Calcul"}, {"enonce", "Combien font 7 fois 8 ?"}, {"reponse", "56"},
                                            {"details", ""}, {"prompt", ""}},
                                           {{"theme", "Calcul"}, {"enonce", "Ecrire 3/4 en pourcentage."},
                                            {"reponse", "75 %"}, {"details", ""}, {"prompt", ""}}})}};
    auto saved = page("save_question_set", {{"questionSet", set}, {"basePath", base().string()}});
    return saved.value("zrId", "");
  }
  // The history's entries of a class for December, by date: the source class of a reused one.
  std::map<std::string, std::string> history(const std::string& cls) {
    auto r = page("list_available_dates",
                  {{"generatedBase", base().string()}, {"classe", cls}, {"year", "2026"}, {"month", "12"}});
    std::map<std::string, std::string> out;
    for (const auto& i : r["items"])
      out[i["date"].get<std::string>()] = i.contains("reusedFrom") ? i["reusedFrom"]["classId"].get<std::string>() : "";
    return out;
  }
  void write_template(const std::string& id, const std::string& text) { vz::test::write_file(templates() / id, text); }
  void start_period();
  std::string good_template_;  // the mended text of kBroken

  vz::test::TempDir tmp_;
  vz::base::AppHandle app_{vz::base::AppHandle::Options{vz::test::source_dir() / "resources", 2}};
  vz::test::EventLog log_;
  int listener_ = 0;
};

// The material of the period before any compilation: the template as the teacher first wrote it
// (its statement calls a macro that does not exist), 6e A's period generated (five sessions of four
// drawn questions: four templates, five asked).
void TeacherPeriod::start_period() {
  good_template_ = vz::test::read_file(templates() / kBroken);
  const std::string broken_mark = "Calculer $\\a \\times \\b$";
  ASSERT_NE(good_template_.find(broken_mark), std::string::npos);
  std::string broken = good_template_;
  broken.replace(broken.find(broken_mark), broken_mark.size(), "Calculer \\produitzr{\\a}{\\b}");
  write_template(kBroken, broken);
  auto gen_a = generate("6a", false);
  ASSERT_EQ(gen_a["sessionsCreated"], 5) << gen_a;
}

TEST_F(TeacherPeriod, ForcedGenerationShortBasketAndMendedTemplate) {
  ASSERT_NO_FATAL_FAILURE(start_period());
  const std::string good = good_template_;
  EXPECT_EQ(db()["ZR_07_12_2026_6a"]["origin"], "batch");

  // ---- 6e B: a Thursday written by hand, then its period, then "Forcer" on the whole period.
  const std::string hand_id = save_hand_written();
  ASSERT_EQ(hand_id, "ZR_10_12_2026_6b");
  const json hand_before = db()[hand_id];
  EXPECT_EQ(hand_before["origin"], "generator");
  auto gen_b = generate("6b", false);
  EXPECT_EQ(gen_b["sessionsCreated"], 2) << gen_b;  // Thursdays 03 and 17; the Mondays are 6e A's
  const json before = db();
  // What the dialog says before forcing: one series written in the generator, its date.
  auto hand = page("list_hand_written_series", period_args("6b"));
  ASSERT_EQ(hand, json::parse(R"([{"date":"10_12_2026","zrId":"ZR_10_12_2026_6b"}])")) << hand;
  auto forced = generate("6b", true);
  EXPECT_EQ(forced["sessionsCreated"], 2) << forced;  // 6e B's own batch series only
  EXPECT_EQ(forced["keptHandWritten"], 1) << forced;
  const json after = db();
  // The reused Mondays are still 6e A's: nothing written for 6e B on those dates.
  EXPECT_FALSE(after.contains("ZR_07_12_2026_6b")) << after.dump(1);
  EXPECT_FALSE(after.contains("ZR_14_12_2026_6b"));
  EXPECT_EQ(after["ZR_07_12_2026_6a"], before["ZR_07_12_2026_6a"]);
  EXPECT_EQ(after[hand_id], hand_before);  // kept as the teacher wrote it
  auto marks = history("6b");
  EXPECT_EQ(marks["07_12_2026"], "6a");
  EXPECT_EQ(marks["14_12_2026"], "6a");
  EXPECT_EQ(marks["10_12_2026"], "");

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
