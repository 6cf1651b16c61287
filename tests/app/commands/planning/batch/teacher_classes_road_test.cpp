// A teacher's four classes through the real commands: 6e A (6a) and 6e B (6b) of level 6eme, 6e B
// reusing 6e A's Mondays (and a rule from 6e A's Thursday to 6e B's Friday, which never serves),
// 5e C (5c) and 4e B (4b). A class test copied to a class typed as shown, an older forced run's
// batch series on a reused slot (deleted with what was compiled from it), a second series on a
// session date (never drawn for a class test), two sessions on one Monday of which one is reused, a
// broken template in a period, a rule that never serves, a source class removed, and a remote peer
// asking for class tests by the class's own folder name.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "app/commands/planning/batch/batch.hpp"
#include "app/commands/planning/batch/compilation.hpp"
#include "app/commands/planning/planning.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/sharing/sharing.hpp"
#include "core/models/class_label.hpp"
#include "core/models/class_series.hpp"
#include "core/models/month_files.hpp"
#include "core/util/random.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "tests/support/support.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json planning() {
  auto cls = [](const std::string& label, const std::string& level, json schedule) {
    return json{{"label", label},
                {"level", level},
                {"schedule", std::move(schedule)},
                {"validity", {{"start", "01_12_2026"}, {"end", "18_12_2026"}}},
                {"progression_id", "prog_6"}};
  };
  auto slot = [](const char* day, int n) { return json{{"day", day}, {"slot", n}}; };
  auto rule = [](const char* target_day, int target_slot, const char* source_day, int source_slot) {
    return json{{"target_class", "6b"}, {"target_day", target_day}, {"target_slot", target_slot},
                {"source_class", "6a"}, {"source_day", source_day}, {"source_slot", source_slot}};
  };
  json period = {{"label", "Periode 2"}, {"start", "01_12_2026"}, {"end", "18_12_2026"},
                 {"template_ids", {"6eme/calcul/multiplier.sty"}}, {"enabled", true}, {"target_sessions", 0}};
  return {{"version", 2},
          {"classes",
           {{"6a", cls("6e A", "6eme", json::array({slot("lun", 1), slot("jeu", 2)}))},
            {"6b", cls("6e B", "6eme", json::array({slot("lun", 1), slot("ven", 1)}))},
            {"5c", cls("5e C", "5eme", json::array({slot("mar", 1)}))},
            {"4b", cls("4e B", "4eme", json::array({slot("jeu", 1)}))}}},
          {"reuse_rules", json::array({rule("lun", 1, "lun", 1), rule("ven", 1, "jeu", 2)})},
          {"progressions",
           {{"prog_6", {{"id", "prog_6"}, {"class_id", "6a"}, {"zone", "A"}, {"school_year", "2026-2027"},
                        {"periods", {period}}}}}}};
}

models::QuestionSetDto series_of(const std::string& classe, const std::string& date, const std::string& text) {
  return {classe, date,
          {models::SingleQuestionDto{"Calcul", text, "r", "", "", std::nullopt},
           models::SingleQuestionDto{"Calcul", text + " (2)", "r", "", "", std::nullopt}}};
}

json session_of(const json& by_period, const std::string& date) {
  for (const auto& p : by_period["periods"])
    for (const auto& s : p["sessions"])
      if (s["date"] == date) return s;
  return nullptr;
}

// A series as an older forced run wrote it: no "origin", every question from a template.
json batch_made(const std::string& classe, const std::string& date, const std::string& text) {
  json old = json::parse(models::write_question_set_json(models::question_set_from_dto(series_of(classe, date, text))));
  for (auto& [k, q] : old["questions"].items()) q["prompt"] = "template:6eme/calcul/multiplier.sty";
  return old;
}

std::set<std::string> statements_of(const std::vector<models::EvalQuestionDto>& questions) {
  std::set<std::string> out;
  for (const auto& q : questions) out.insert(q.enonce);
  return out;
}

class TeacherClasses : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(base() / "planning.json", planning().dump(2)); }
  void add_to_month_file(const std::string& folder, const std::string& id, const json& set) {
    const fs::path file = base() / folder / "database" / "database_2026_12.json";
    json db = fs::exists(file) ? json::parse(test::read_file(file)) : json::object();
    db[id] = set;
    test::write_file(file, db.dump(2));
  }
  // Every statement a class test of the class can draw over December's first weeks: the creation
  // asking for more than there is, and the preview.
  std::set<std::string> drawn(const std::string& classe) {
    util::SeededRandom rng(3);
    evaluation::CreationRequest rq{b(), b(), classe, "01_12_2026", "18_12_2026", 20, std::nullopt, false, std::nullopt, std::nullopt};
    auto ev = evaluation::create_evaluation(rq, rng);
    EXPECT_TRUE(ev) << (ev ? "" : ev.error());
    auto preview = evaluation::preview_evaluation_questions(rq, rng);
    EXPECT_TRUE(preview) << (preview ? "" : preview.error());
    if (!ev || !preview) return {};
    EXPECT_EQ(statements_of(preview->questions), statements_of(ev->questions));
    return statements_of(ev->questions);
  }
  fs::path base() const { return tmp_.path() / "zr"; }
  std::string b() const { return base().string(); }
  std::string save(const std::string& classe, const std::string& date, const std::string& text) {
    auto saved = questions::save_question_set(series_of(classe, date, text), b(), std::nullopt);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    return saved ? json::parse(*saved)["zrId"].get<std::string>() : std::string();
  }
  void pdf(const std::string& folder, const std::string& name, const std::string& text) {
    test::write_file(base() / folder / "pdf" / "2026" / "12" / (name + ".pdf"), "%PDF-1.4 " + text);
  }
  json month_file(const std::string& folder) {
    return json::parse(test::read_file(base() / folder / "database" / "database_2026_12.json"));
  }
  // A batch compile of the class's period as the command prepares it, the compiler stood in for.
  json compile(const std::string& class_id, const std::string& level, bool force) {
    auto period = planning_batch::lookup_class_period(b(), class_id, 0);
    EXPECT_TRUE(period) << (period ? "" : period.error());
    test::EventLog log;
    planning_batch::BatchCompileContext ctx;
    ctx.emit = log.sink();
    ctx.database_folder = base() / level / "database";
    ctx.class_folder = base() / level;
    ctx.set_class_name = class_id;
    ctx.class_id = class_id;
    ctx.class_level = level;
    ctx.period_start = {2026, 12, 1};
    ctx.period_end = {2026, 12, 18};
    ctx.force = force;
    ctx.reused = planning_batch::reused_period_series(*period, ctx.period_start, ctx.period_end);
    ctx.set_aside = planning_batch::unused_period_series(*period, ctx.period_start, ctx.period_end);
    ctx.compile = [](auto&, const fs::path& src, const fs::path& out, bool)
        -> std::expected<latex::LatexCompileOutput, latex::LatexCompileError> {
      test::write_file(out / (src.stem().string() + ".pdf"), "%PDF-1.4 compilé " + src.stem().string());
      return latex::LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};
    };
    planning_batch::run_progression_compile_batch(std::move(ctx));
    auto done = log.named("batch-complete");
    return done.empty() ? json() : done.back();
  }
  test::TempDir tmp_;
};

TEST_F(TeacherClasses, AnOlderForcedRunsBatchSeriesOnAReusedSlotIsSetAsideAndCanBeDeleted) {
  EXPECT_EQ(save("6a", "14_12_2026", "Lundi de 6e A"), "ZR_14_12_2026_6a");
  // The former "Forcer" drew 6e B's Monday itself: no "origin", every question from a template.
  json db = month_file("6eme");
  json old = json::parse(models::write_question_set_json(models::question_set_from_dto(series_of("6b", "14_12_2026", "Ancien tirage de 6e B"))));
  for (auto& [k, q] : old["questions"].items()) q["prompt"] = "template:6eme/calcul/multiplier.sty";
  db["ZR_14_12_2026_6b"] = old;
  test::write_file(base() / "6eme" / "database" / "database_2026_12.json", db.dump(2));
  pdf("6eme", "ZR_14_12_2026_6a", "Lundi de 6e A");
  pdf("6eme", "ZR_14_12_2026_6b", "ancien 6e B");

  // The generator opens 6e A's series, saying whose it is.
  auto opened = questions::load_class_series(b(), "6b", "14_12_2026", std::nullopt);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->set.questions[0].enonce, "Lundi de 6e A");
  ASSERT_TRUE(opened->reused_from);
  EXPECT_EQ(opened->reused_from->class_id, "6a");
  // The set-aside series still opens by its identifier.
  auto aside = questions::load_class_series(b(), "6b", "14_12_2026", std::string("ZR_14_12_2026_6b"));
  ASSERT_TRUE(aside) << aside.error();
  EXPECT_EQ(aside->set.questions[0].enonce, "Ancien tirage de 6e B");
  // Its PDF is 6e A's, and 6e A's is what is published under 6e B's name.
  auto found = questions::check_pdf_exists("6b", "14_12_2026", b());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->exists);
  EXPECT_EQ(fs::path(found->path.value_or("")).filename(), "ZR_14_12_2026_6a.pdf");
  const fs::path publish = tmp_.path() / "partage";
  auto published = sharing_commands::publish_class_pdfs(base(), publish, "6b", "14_12_2026", std::nullopt);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->size(), 1u);
  EXPECT_EQ(test::read_file(publish / "6b" / "2026" / "12" / "ZR_14_12_2026_6b.pdf"), "%PDF-1.4 Lundi de 6e A");
  // The history lists it as set aside for 6e A's series, beside the reused one.
  auto dates = questions::list_available_dates(b(), "6b", std::string("2026"), std::string("12"));
  ASSERT_TRUE(dates) << dates.error();
  bool set_aside = false, reused = false;
  for (const auto& i : dates->items) {
    if (i.filename == "ZR_14_12_2026_6b") set_aside = i.setAsideFor && i.setAsideFor->class_id == "6a";
    if (i.filename == "ZR_14_12_2026_6a") reused = i.reusedFrom.has_value();
  }
  EXPECT_TRUE(set_aside);
  EXPECT_TRUE(reused);
  // A forced generation leaves the session to 6e A; a forced compile never compiles the set-aside series.
  auto cfg = models::load_planning_file(models::planning_path(base()));
  ASSERT_TRUE(cfg) << cfg.error();
  const auto series = models::class_series(*cfg, "6b", cfg->classes.at("6b"));
  models::MonthFiles files(base());
  bool monday_reused = false;
  for (const auto& f : models::class_session_fills(files, series, {2026, 12, 1}, {2026, 12, 18}))
    if (f.date == models::SessionDate{2026, 12, 14}) monday_reused = f.fill == models::SeriesFill::Reused;
  EXPECT_TRUE(monday_reused);
  compile("6b", "6eme", true);
  EXPECT_EQ(test::read_file(base() / "6eme" / "pdf" / "2026" / "12" / "ZR_14_12_2026_6b.pdf"), "%PDF-1.4 ancien 6e B");
  // The history's deletion: only 6e B's own series, and the month file keeps the rest.
  auto refused = questions::delete_series(b(), "6b", "14_12_2026", "ZR_14_12_2026_6a");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("n'est pas une série de 6b"), std::string::npos) << refused.error();
  // What was made from it goes with it: its PDFs, page images, LaTeX files and the record of what
  // it printed; 6e A's files, a series whose name merely begins like it, and the copy already
  // published in the shared folder stay.
  const fs::path pdfs = base() / "6eme" / "pdf" / "2026" / "12", tex = base() / "6eme" / "tex" / "2026" / "12";
  const std::vector<fs::path> made = {pdfs / "ZR_14_12_2026_6b.pdf",         pdfs / "ZR_14_12_2026_6b_partage.pdf",
                                      pdfs / "ZR_14_12_2026_6b_page_1.png",  pdfs / "ZR_14_12_2026_6b_partage_page_12.png",
                                      tex / "ZR_14_12_2026_6b.tex",          tex / "ZR_14_12_2026_6b.log",
                                      tex / "ZR_14_12_2026_6b.series"};
  for (const auto& f : made)
    if (!fs::exists(f)) test::write_file(f, "fait de la série");
  const std::vector<fs::path> kept = {pdfs / "ZR_14_12_2026_6a.pdf", pdfs / "ZR_14_12_2026_6a_page_1.png",
                                      pdfs / "ZR_14_12_2026_6bis.pdf", tex / "ZR_14_12_2026_6a.tex"};
  for (const auto& f : kept)
    if (!fs::exists(f)) test::write_file(f, "autre");
  auto removed = questions::delete_series(b(), "6b", "14_12_2026", "ZR_14_12_2026_6b");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_NE(removed->find("7 fichiers"), std::string::npos) << *removed;
  EXPECT_NE(removed->find("dossier de partage"), std::string::npos) << *removed;
  const json after = month_file("6eme");
  EXPECT_FALSE(after.contains("ZR_14_12_2026_6b"));
  EXPECT_TRUE(after.contains("ZR_14_12_2026_6a"));
  for (const auto& f : made) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_EQ(test::read_file(publish / "6b" / "2026" / "12" / "ZR_14_12_2026_6b.pdf"), "%PDF-1.4 Lundi de 6e A");
  // Nothing of the move aside is left behind.
  for (const auto& folder : {pdfs, tex})
    for (const auto& e : fs::directory_iterator(folder)) EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

TEST_F(TeacherClasses, ASecondSeriesOnASessionDateIsToldAndOnlyTheSessionsOneIsPublishedAndCompiled) {
  EXPECT_EQ(save("5c", "15_12_2026", "Mardi de 5e C"), "ZR_15_12_2026_5c");
  save("6a", "14_12_2026", "Lundi de 6e A");
  struct Case {
    const char* classe;
    const char* date;
    std::vector<std::string> says;  // empty: nothing to tell
  };
  const std::vector<Case> cases = {
      {"5c", "15_12_2026", {"garde la série ZR_15_12_2026_5c", "ZR2_15_12_2026_5c", "ni la publication ni la compilation par lot"}},
      {"5c", "08_12_2026", {}},
      {"6b", "14_12_2026", {"reprend la série ZR_14_12_2026_6a de 6e A", "série propre à 6e B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.classe) + " " + c.date);
    auto notice = questions::series_save_notice(b(), c.classe, c.date);
    ASSERT_TRUE(notice) << notice.error();
    ASSERT_EQ(notice->has_value(), !c.says.empty());
    for (const auto& part : c.says) EXPECT_NE((*notice)->find(part), std::string::npos) << **notice;
  }
  EXPECT_EQ(save("5c", "15_12_2026", "Autre mardi"), "ZR2_15_12_2026_5c");
  pdf("5eme", "ZR_15_12_2026_5c", "Mardi de 5e C");
  pdf("5eme", "ZR2_15_12_2026_5c", "Autre mardi");
  const fs::path publish = tmp_.path() / "partage";
  auto published = sharing_commands::publish_class_pdfs(base(), publish, "5c", "15_12_2026", std::nullopt);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->size(), 1u);
  EXPECT_TRUE(fs::exists(publish / "5c" / "2026" / "12" / "ZR_15_12_2026_5c.pdf"));
  EXPECT_FALSE(fs::exists(publish / "5c" / "2026" / "12" / "ZR2_15_12_2026_5c.pdf"));
  compile("5c", "5eme", true);
  EXPECT_EQ(test::read_file(base() / "5eme" / "pdf" / "2026" / "12" / "ZR_15_12_2026_5c.pdf"), "%PDF-1.4 compilé ZR_15_12_2026_5c");
  EXPECT_EQ(test::read_file(base() / "5eme" / "pdf" / "2026" / "12" / "ZR2_15_12_2026_5c.pdf"), "%PDF-1.4 Autre mardi");
}

TEST_F(TeacherClasses, AClassTestGoesToTheClassTypedAsShownAndIsFoundByTheClasssOwnFolderName) {
  for (const char* date : {"03_12_2026", "07_12_2026", "10_12_2026"}) save("6a", date, std::string("Série du ") + date);
  util::SeededRandom rng(5);
  evaluation::CreationRequest rq{b(), b(), "6a", "01_12_2026", "18_12_2026", 4, std::nullopt, false, std::nullopt, std::nullopt};
  auto ev = evaluation::create_evaluation(rq, rng);
  ASSERT_TRUE(ev) << ev.error();
  ASSERT_TRUE(fs::exists(base() / "6eme" / "evaluations" / (ev->id + ".json")));

  struct Typed {
    const char* typed;
    const char* classe;  // empty: refused
    const char* folder;
  };
  for (const Typed& t : std::vector<Typed>{{"5e C", "5c", "5eme"}, {" 4e b ", "4b", "4eme"}, {"6e B", "6b", "6eme"}, {"6z", "", ""}}) {
    SCOPED_TRACE(t.typed);
    auto copy = evaluation::duplicate_evaluation(b(), ev->id, std::string("6a"), std::string("6eme"), t.typed);
    if (std::string(t.classe).empty()) {
      ASSERT_FALSE(copy);
      EXPECT_NE(copy.error().find("Classe inconnue : « 6z »"), std::string::npos) << copy.error();
      EXPECT_NE(copy.error().find("5e C"), std::string::npos) << copy.error();
      EXPECT_FALSE(fs::exists(base() / "6z"));
      continue;
    }
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->classe, t.classe);
    EXPECT_EQ(copy->level, t.folder);
    EXPECT_TRUE(fs::exists(base() / t.folder / "evaluations" / (copy->id + ".json")));
    auto listed = evaluation::list_evaluations(b(), std::nullopt, std::string(t.classe));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 1u);
  }
  EXPECT_FALSE(fs::exists(base() / "5e C"));
  // Without a planning, the class is kept as typed.
  auto kept = models::class_id_as_typed(nullptr, "5e C");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "5e C");

  // A remote peer names the class's own folder ("6a"), where older versions kept its tests.
  auto by_folder = evaluation::list_evaluations(b(), std::string("6a"), std::nullopt);
  ASSERT_TRUE(by_folder) << by_folder.error();
  ASSERT_EQ(by_folder->size(), 1u);
  EXPECT_EQ((*by_folder)[0].id, ev->id);
  EXPECT_EQ((*by_folder)[0].level, "6eme");
  auto got = evaluation::get_evaluation(b(), std::string("6a"), std::nullopt, ev->id);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->classe, "6a");
  // 6e B's copy lies in the same folder and is not 6a's.
  auto of_6b = evaluation::list_evaluations(b(), std::string("6b"), std::nullopt);
  ASSERT_TRUE(of_6b) << of_6b.error();
  ASSERT_EQ(of_6b->size(), 1u);
  EXPECT_EQ((*of_6b)[0].classe, "6b");
}

TEST_F(TeacherClasses, ARuleThatNeverServesIsSaidAndMakesNoMainClassAndADeletedSourceSaysWhatItTakes) {
  auto states = planning::get_reuse_rule_states(b());
  ASSERT_TRUE(states) << states.error();
  ASSERT_EQ(states->size(), 2u);
  EXPECT_EQ((*states)[0]["serves"], true);
  EXPECT_EQ((*states)[1]["serves"], false);
  EXPECT_EQ((*states)[1]["reason"],
            "Ne sert jamais : le vendredi de 6e B ne peut reprendre que la série de 6e A du même jour, pas celle du jeudi");

  // With the Monday rule gone, the Friday rule alone makes 6e A no main class of 6eme.
  auto level = planning::resolve_class_for_level(b(), "6eme");
  ASSERT_TRUE(level) << level.error();
  EXPECT_EQ((*level)["mode"], "auto");
  ASSERT_TRUE(planning::remove_reuse_rule(b(), "6b", "lun", 1));
  level = planning::resolve_class_for_level(b(), "6eme");
  ASSERT_TRUE(level) << level.error();
  EXPECT_EQ((*level)["mode"], "choose");
  ASSERT_TRUE(planning::add_reuse_rule(b(), {"6b", "lun", 1, "6a", "lun", 1}));

  // Removing 6e A names the sessions 6e B loses, and afterwards they read as missing.
  save("6a", "07_12_2026", "Lundi 7");
  save("6a", "14_12_2026", "Lundi 14");
  auto effects = planning::get_class_removal_effects(b(), "6a");
  ASSERT_TRUE(effects) << effects.error();
  ASSERT_EQ((*effects)["reusedBy"].size(), 1u);
  EXPECT_EQ((*effects)["reusedBy"][0]["classId"], "6b");
  EXPECT_EQ((*effects)["reusedBy"][0]["lostSessions"], 2);
  EXPECT_EQ((*effects)["reusedBy"][0]["lostDates"].dump(), R"(["07_12_2026","14_12_2026"])");
  const std::string message = (*effects)["message"];
  for (const char* part : {"Supprimer la classe 6e A", "6e B reprend ses séances (", "lundi C1 ← lundi C1", "vendredi C1 ← jeudi C2", "2 séance(s) de 6e B (07/12/2026, 14/12/2026)",
                           "dossier de partage"})
    EXPECT_NE(message.find(part), std::string::npos) << message;
  ASSERT_TRUE(planning::remove_planning_class(b(), "6a"));
  auto by_period = planning::get_class_sessions_by_period(b(), "6b");
  ASSERT_TRUE(by_period) << by_period.error();
  EXPECT_EQ(session_of(*by_period, "14_12_2026")["status"], "missing");
  EXPECT_EQ((*by_period)["periods"][0]["generated"], 0);
}

TEST_F(TeacherClasses, AClassTestDrawsTheSeriesEachSessionKeepsAndTheClassIsTakenAsTyped) {
  // 5e C's Tuesday keeps its first series; the second one saved on that date is kept and listed
  // but no session uses it. A series hand-written on a Wednesday, when 5e C has no class, is drawn.
  save("5c", "15_12_2026", "Mardi de 5e C");
  EXPECT_EQ(save("5c", "15_12_2026", "Autre mardi"), "ZR2_15_12_2026_5c");
  EXPECT_EQ(save("5c", "16_12_2026", "Mercredi écrit"), "ZR_16_12_2026_5c");
  // 6e B takes 6e A's Monday, not 6e A's second series of that Monday.
  save("6a", "14_12_2026", "Lundi de 6e A");
  EXPECT_EQ(save("6a", "14_12_2026", "Second lundi de 6e A"), "ZR2_14_12_2026_6a");
  struct Case {
    const char* classe;
    std::set<std::string> drawn;
  };
  const std::vector<Case> cases = {
      {"5c", {"Mardi de 5e C", "Mardi de 5e C (2)", "Mercredi écrit", "Mercredi écrit (2)"}},
      {"6b", {"Lundi de 6e A", "Lundi de 6e A (2)"}},
      {"6a", {"Lundi de 6e A", "Lundi de 6e A (2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classe);
    EXPECT_EQ(drawn(c.classe), c.drawn);
  }
  // The count behind the creation dialog's words: two series of 5e C in the window.
  util::SeededRandom rng(1);
  evaluation::CreationRequest rq{b(), b(), "5c", "01_12_2026", "18_12_2026", 10, std::nullopt, false, std::nullopt, std::nullopt};
  auto preview = evaluation::preview_evaluation_questions(rq, rng);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_TRUE(preview->warning);
  EXPECT_NE(preview->warning->find("Seulement 4 questions disponibles sur 10"), std::string::npos) << *preview->warning;
  EXPECT_NE(preview->warning->find("la période compte 2 séries"), std::string::npos) << *preview->warning;
  auto counted = evaluation_analysis::count_evaluation_questions(b(), "5e C", "01_12_2026", "18_12_2026", std::nullopt, 10);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ((*counted)["totalQuestionSets"], 2);
  EXPECT_EQ((*counted)["estimatedIndividualQuestions"], 4);
  auto unknown = evaluation_analysis::count_evaluation_questions(b(), "6z", "01_12_2026", "18_12_2026", std::nullopt, 10);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("Classe inconnue : « 6z »"), std::string::npos) << unknown.error();

  // The class as the program shows it is its id; a name that is no class of the planning is refused.
  struct Typed {
    const char* typed;
    const char* classe;  // empty: refused
    const char* folder;
  };
  for (const Typed& t : std::vector<Typed>{{"5e C", "5c", "5eme"}, {"5c", "5c", "5eme"}, {"6z", "", ""}}) {
    SCOPED_TRACE(t.typed);
    evaluation::CreationRequest typed{b(), b(), t.typed, "01_12_2026", "18_12_2026", 2, std::nullopt, false, std::nullopt, std::nullopt};
    auto previewed = evaluation::preview_evaluation_questions(typed, rng);
    auto ev = evaluation::create_evaluation(typed, rng);
    if (std::string(t.classe).empty()) {
      ASSERT_FALSE(ev);
      EXPECT_NE(ev.error().find("Classe inconnue : « 6z »"), std::string::npos) << ev.error();
      ASSERT_FALSE(previewed);
      EXPECT_EQ(previewed.error(), ev.error());
      continue;
    }
    ASSERT_TRUE(ev) << ev.error();
    ASSERT_TRUE(previewed) << previewed.error();
    EXPECT_EQ(ev->classe, t.classe);
    EXPECT_EQ(ev->level, t.folder);
    EXPECT_TRUE(fs::exists(base() / t.folder / "evaluations" / (ev->id + ".json")));
    EXPECT_EQ(ev->questions.size(), 2u);
  }
  EXPECT_FALSE(fs::exists(base() / "5e C"));
  auto listed = evaluation::list_evaluations(b(), std::nullopt, std::string("5c"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 3u);  // the one drawn above and the two typed ones

  // Without a planning the class is kept as typed.
  fs::remove(base() / "planning.json");
  models::EvalQuestionDto chosen;
  chosen.date = "15_12_2026";
  chosen.enonce = "Mardi de 5e C";
  evaluation::CreationRequest loose{b(), b(), "5eme C", "01_12_2026", "18_12_2026", 1, std::nullopt, false, std::nullopt,
                                    std::vector<models::EvalQuestionDto>{chosen}};
  auto kept = evaluation::create_evaluation(loose, rng);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->classe, "5eme C");
}

TEST_F(TeacherClasses, OnAMondayWithTwoSessionsOnlyTheReusedSessionsBatchSeriesIsSetAside) {
  // 6e B has two Monday hours: the first takes 6e A's Monday, the second is its own.
  json cfg = planning();
  cfg["classes"]["6b"]["schedule"] = json::array({{{"day", "lun"}, {"slot", 1}}, {{"day", "lun"}, {"slot", 2}}, {{"day", "ven"}, {"slot", 1}}});
  test::write_file(base() / "planning.json", cfg.dump(2));
  save("6a", "14_12_2026", "Lundi de 6e A");
  // An older forced run drew 6e B's first hour itself; the batch drew its second hour.
  add_to_month_file("6eme", "ZR_14_12_2026_6b", batch_made("6b", "14_12_2026", "Ancien tirage de 6e B"));
  json second = batch_made("6b", "14_12_2026", "Deuxième heure de 6e B");
  second["origin"] = "batch";
  add_to_month_file("6eme", "ZR2_14_12_2026_6b", second);
  pdf("6eme", "ZR_14_12_2026_6a", "Lundi de 6e A");
  pdf("6eme", "ZR_14_12_2026_6b", "ancien 6e B");
  pdf("6eme", "ZR2_14_12_2026_6b", "Deuxième heure");

  auto loaded = models::load_planning_file(models::planning_path(base()));
  ASSERT_TRUE(loaded) << loaded.error();
  const auto series = models::class_series(*loaded, "6b", loaded->classes.at("6b"));
  {
    models::MonthFiles files(base());
    const models::SessionDate monday{2026, 12, 14};
    auto first = models::session_series(files, series, {"lun", monday, 1});
    EXPECT_EQ(first.fill, models::SeriesFill::Reused);
    EXPECT_EQ(first.id, "ZR_14_12_2026_6a");
    EXPECT_EQ(first.set_aside, std::vector<std::string>{"ZR_14_12_2026_6b"});
    auto own = models::session_series(files, series, {"lun", monday, 2});
    EXPECT_EQ(own.fill, models::SeriesFill::Own);
    EXPECT_EQ(own.id, "ZR2_14_12_2026_6b");
    EXPECT_TRUE(own.set_aside.empty());
    ASSERT_TRUE(own.pdf);
    EXPECT_EQ(own.pdf->filename(), "ZR2_14_12_2026_6b.pdf");
    std::vector<std::pair<std::uint32_t, models::SeriesFill>> fills;
    for (const auto& f : models::class_session_fills(files, series, monday, monday)) fills.emplace_back(f.ordinal, f.fill);
    EXPECT_EQ(fills, (std::vector<std::pair<std::uint32_t, models::SeriesFill>>{{1, models::SeriesFill::Reused},
                                                                               {2, models::SeriesFill::Own}}));
  }
  // The history marks only the first hour's series as set aside.
  auto dates = questions::list_available_dates(b(), "6b", std::string("2026"), std::string("12"));
  ASSERT_TRUE(dates) << dates.error();
  std::map<std::string, bool> aside;
  for (const auto& i : dates->items) aside[i.filename] = i.setAsideFor.has_value();
  EXPECT_TRUE(aside["ZR_14_12_2026_6b"]);
  EXPECT_FALSE(aside["ZR2_14_12_2026_6b"]);
  // Both hours are published: 6e A's series for the first, 6e B's own for the second.
  const fs::path publish = tmp_.path() / "partage";
  auto published = sharing_commands::publish_class_pdfs(base(), publish, "6b", "14_12_2026", std::nullopt);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->size(), 2u);
  EXPECT_EQ(test::read_file(publish / "6b" / "2026" / "12" / "ZR_14_12_2026_6b.pdf"), "%PDF-1.4 Lundi de 6e A");
  EXPECT_EQ(test::read_file(publish / "6b" / "2026" / "12" / "ZR2_14_12_2026_6b.pdf"), "%PDF-1.4 Deuxième heure");
  // A forced compile compiles the second hour's series, never the set-aside one.
  compile("6b", "6eme", true);
  EXPECT_EQ(test::read_file(base() / "6eme" / "pdf" / "2026" / "12" / "ZR2_14_12_2026_6b.pdf"), "%PDF-1.4 compilé ZR2_14_12_2026_6b");
  EXPECT_EQ(test::read_file(base() / "6eme" / "pdf" / "2026" / "12" / "ZR_14_12_2026_6b.pdf"), "%PDF-1.4 ancien 6e B");
  // A class test draws both hours' series, not the set-aside one.
  EXPECT_EQ(drawn("6b"), (std::set<std::string>{"Lundi de 6e A", "Lundi de 6e A (2)", "Deuxième heure de 6e B",
                                                 "Deuxième heure de 6e B (2)"}));
}

TEST_F(TeacherClasses, APeriodBatchLeavesOutABrokenTemplateAndSaysWhich) {
  const fs::path templates = tmp_.path() / "modeles";
  test::write_file(templates / "6eme" / "calcul" / "multiplier.sty",
                   test::read_file(test::fixtures_dir() / "templates" / "6eme" / "Nombres_entiers" / "multiplication.sty"));
  test::write_file(templates / "6eme" / "divers" / "casse.sty", "pas un template");
  json cfg = planning();
  cfg["progressions"]["prog_6"]["periods"][0]["template_ids"] = {"6eme/calcul/multiplier.sty", "6eme/divers/casse.sty"};
  test::write_file(base() / "planning.json", cfg.dump(2));
  planning_batch::GenerationRequest rq;
  rq.generated_base = b();
  rq.class_id = "5c";
  rq.templates_folder = templates.string();
  auto r = planning_batch::generate_progression_batch(rq, nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->errors.empty()) << json(r->errors).dump();
  EXPECT_GT(r->sessionsCreated, 0u);
  ASSERT_EQ(r->leftOut.size(), 1u);
  EXPECT_EQ(r->leftOut[0].path, "6eme/divers/casse.sty");
  EXPECT_FALSE(r->leftOut[0].reason.empty());
  const json answer = planning_batch::to_json_value(*r);
  EXPECT_EQ(answer["leftOut"][0]["path"], "6eme/divers/casse.sty");
  // Every series holds a question drawn from the readable template, and none from the broken one.
  const json stored = month_file("5eme");
  for (const auto& [id, set] : stored.items()) {
    SCOPED_TRACE(id);
    std::size_t drawn_from_it = 0;
    for (const auto& [key, q] : set["questions"].items()) {
      EXPECT_NE(q.value("prompt", ""), "template:6eme/divers/casse.sty");
      if (q.value("prompt", "") == "template:6eme/calcul/multiplier.sty" && !q["enonce"].get<std::string>().empty())
        ++drawn_from_it;
    }
    EXPECT_EQ(drawn_from_it, 1u);
  }
}

}  // namespace
}  // namespace vz
