// One class and one date, every screen: the series of a session is found the same way whether it
// lies in the class's level folder, in a folder named after the class (an earlier version), comes
// from another class through a reuse rule, or was saved before the class was in the planning.
// "6e A" (6a) and "6e B" (6b) of level 6eme share Monday and Thursday; 6e B reuses 6e A's Monday.
// "4e B" (4b) of level 4eme has series from before its level folder.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "app/commands/planning/batch/compilation.hpp"
#include "app/commands/planning/planning.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/sharing/sharing.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/random.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "tests/support/support.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json planning_of(bool with_4b) {
  auto cls = [](const std::string& label, const std::string& level, json schedule, const std::string& prog) {
    json c = {{"label", label},
              {"level", level},
              {"schedule", std::move(schedule)},
              {"validity", {{"start", "01_12_2026"}, {"end", "18_12_2026"}}}};
    if (!prog.empty()) c["progression_id"] = prog;
    return c;
  };
  const json six = json::array({{{"day", "lun"}, {"slot", 1}}, {{"day", "jeu"}, {"slot", 2}}});
  auto prog = [](const std::string& id, const std::string& owner) {
    json period = {{"label", "Periode 2"}, {"start", "01_12_2026"}, {"end", "18_12_2026"},
                   {"template_ids", {"6eme/Nombres_entiers/multiplication.sty"}}, {"enabled", true},
                   {"target_sessions", 0}};
    return json{{"id", id}, {"class_id", owner}, {"zone", "A"}, {"school_year", "2026-2027"}, {"periods", {period}}};
  };
  json classes = {{"6a", cls("6e A", "6eme", six, "prog_6")}, {"6b", cls("6e B", "6eme", six, "")}};
  if (with_4b) classes["4b"] = cls("4e B", "4eme", json::array({{{"day", "jeu"}, {"slot", 1}}}), "prog_4");
  return {{"version", 2},
          {"classes", classes},
          {"reuse_rules", json::array({{{"target_class", "6b"}, {"target_day", "lun"}, {"target_slot", 1},
                                        {"source_class", "6a"}, {"source_day", "lun"}, {"source_slot", 1}}})},
          {"progressions", {{"prog_6", prog("prog_6", "6a")}, {"prog_4", prog("prog_4", "4b")}}}};
}

models::QuestionSetDto series_of(const std::string& classe, const std::string& date, const std::string& text) {
  return {classe, date,
          {models::SingleQuestionDto{"Calcul", text, "r", "d", "", std::nullopt},
           models::SingleQuestionDto{"Calcul", text + " (2)", "r", "d", "", std::nullopt}}};
}

std::string saved_id(const models::QuestionSetDto& set, const std::string& base) {
  auto saved = questions::save_question_set(set, base, std::nullopt);
  EXPECT_TRUE(saved) << (saved ? "" : saved.error());
  return saved ? json::parse(*saved)["zrId"].get<std::string>() : std::string();
}

json session_of(const json& by_period, const std::string& date) {
  for (const auto& p : by_period["periods"])
    for (const auto& s : p["sessions"])
      if (s["date"] == date) return s;
  return nullptr;
}

class SessionSeriesRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved while 4b was not in the planning: into the folder named after the class.
    test::write_file(base() / "planning.json", planning_of(false).dump(2));
    first_4b_ = saved_id(series_of("4b", "17_12_2026", "Avant le planning"), b());
    test::write_file(base() / "planning.json", planning_of(true).dump(2));
    // Stored by an earlier version under the class's own folder.
    json db = json::parse(test::read_file(base() / "4b" / "database" / "database_2026_12.json"));
    db["ZR_10_12_2026_4b"] = json::parse(
        models::write_question_set_json(models::question_set_from_dto(series_of("4b", "10_12_2026", "Dossier de la classe"))));
    test::write_file(base() / "4b" / "database" / "database_2026_12.json", db.dump(2));
    // 6e A's Monday, in the level folder.
    EXPECT_EQ(saved_id(series_of("6a", "14_12_2026", "Lundi de 6e A"), b()), "ZR_14_12_2026_6a");
  }
  fs::path base() const { return tmp_.path() / "zr"; }
  std::string b() const { return base().string(); }
  void pdf(const std::string& folder, const std::string& id) {
    test::write_file(base() / folder / "pdf" / "2026" / "12" / (id + ".pdf"), "%PDF-1.4 " + id);
  }
  std::string first_4b_;
  test::TempDir tmp_;
};

TEST_F(SessionSeriesRoad, EveryReaderFindsTheSessionsSeriesHoweverItCameIn) {
  struct Way {
    const char* how;
    std::string classe, date, text;
    std::string id, folder;       // the series and the folder holding it and its PDF
    std::string source;           // the source class of a reused session
    std::uint64_t class_sessions; // the class's sessions with a series in December
  };
  const std::vector<Way> ways = {
      {"the class's level folder", "6a", "14_12_2026", "Lundi de 6e A", "ZR_14_12_2026_6a", "6eme", "", 1},
      {"a reuse rule", "6b", "14_12_2026", "Lundi de 6e A", "ZR_14_12_2026_6a", "6eme", "6a", 1},
      {"an older class-named folder", "4b", "10_12_2026", "Dossier de la classe", "ZR_10_12_2026_4b", "4b", "", 2},
      {"saved before the class was planned", "4b", "17_12_2026", "Avant le planning", first_4b_, "4b", "", 2},
  };
  ASSERT_EQ(first_4b_, "ZR_17_12_2026_4b");
  for (const auto& w : ways) pdf(w.folder, w.id);
  const auto recent = questions::recent_series(b(), 5, {});

  for (const auto& w : ways) {
    SCOPED_TRACE(std::string(w.how) + " — " + w.classe + " " + w.date);
    // Generator: the series opens, saying whose it is.
    auto opened = questions::load_class_series(b(), w.classe, w.date, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_FALSE(opened->set.questions.empty());
    EXPECT_EQ(opened->set.questions[0].enonce, w.text);
    EXPECT_EQ(opened->reused_from.has_value(), !w.source.empty());
    if (opened->reused_from) {
      EXPECT_EQ(opened->reused_from->class_id, "6a");
      EXPECT_EQ(opened->reused_from->label, "6e A");
      EXPECT_EQ(opened->reused_from->zr_id, w.id);
    }
    // History: years, months, then the month's series.
    auto years = questions::list_available_dates(b(), w.classe, std::nullopt, std::nullopt);
    ASSERT_TRUE(years) << years.error();
    ASSERT_EQ(years->items.size(), 1u);
    EXPECT_EQ(years->items[0].year, "2026");
    auto months = questions::list_available_dates(b(), w.classe, std::string("2026"), std::nullopt);
    ASSERT_TRUE(months) << months.error();
    ASSERT_EQ(months->items.size(), 1u);
    EXPECT_EQ(months->items[0].month, "12");
    auto dates = questions::list_available_dates(b(), w.classe, std::string("2026"), std::string("12"));
    ASSERT_TRUE(dates) << dates.error();
    EXPECT_EQ(dates->items.size(), w.class_sessions);
    bool listed = false;
    for (const auto& i : dates->items)
      if (i.date == w.date && i.filename == w.id) listed = i.reusedFrom.has_value() == !w.source.empty();
    EXPECT_TRUE(listed);
    // The generator's history in one call lists what the month listing lists, with its labels.
    auto history = questions::list_class_history(b(), w.classe);
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->items.size(), dates->items.size());
    for (std::size_t k = 0; k < dates->items.size(); ++k) {
      EXPECT_EQ(history->items[k].filename, dates->items[k].filename);
      EXPECT_EQ(history->items[k].date, dates->items[k].date);
      EXPECT_EQ(history->items[k].reusedFrom.has_value(), dates->items[k].reusedFrom.has_value());
      EXPECT_EQ(history->items[k].year, "2026");
      EXPECT_EQ(history->items[k].month, "12");
    }
    // Its compiled PDF.
    auto found = questions::check_pdf_exists(w.classe, w.date, b());
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(found->exists);
    EXPECT_EQ(fs::path(found->path.value_or("")).filename(), w.id + ".pdf");
    // Dashboard: recent series.
    bool recent_listed = false;
    for (const auto& c : recent.classes)
      if (c.classe == w.classe) recent_listed = std::find(c.dates.begin(), c.dates.end(), w.date) != c.dates.end();
    EXPECT_TRUE(recent_listed);
    // Planning › Sessions.
    auto by_period = planning::get_class_sessions_by_period(b(), w.classe);
    ASSERT_TRUE(by_period) << by_period.error();
    EXPECT_EQ(session_of(*by_period, w.date)["status"], "compiled");
    // Period report and class results count the class's sessions.
    auto report = evaluation_analysis::generate_period_report(b(), w.classe, std::string("01_12_2026"),
                                                              std::string("18_12_2026"), std::nullopt);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->totalSessions, w.class_sessions);
    auto counted = evaluation_analysis::count_evaluation_questions(b(), w.classe, "01_12_2026", "18_12_2026", std::nullopt);
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ((*counted)["totalQuestionSets"], w.class_sessions);
    // "Publier": listed, and published under the class's own file name.
    auto compiled = models::period_session_dates(base(), w.classe, 0);
    ASSERT_TRUE(compiled) << compiled.error();
    EXPECT_NE(std::find(compiled->compiled_dates.begin(), compiled->compiled_dates.end(), w.date),
              compiled->compiled_dates.end());
    const fs::path publish = tmp_.path() / "publish";
    auto published = sharing_commands::publish_class_pdfs(base(), publish, w.classe, w.date, std::nullopt);
    ASSERT_TRUE(published) << published.error();
    ASSERT_EQ(published->size(), 1u);
    const std::string own_name = w.source.empty() ? w.id : "ZR_" + w.date + "_" + w.classe;
    EXPECT_EQ(test::read_file(publish / w.classe / "2026" / "12" / (own_name + ".pdf")), "%PDF-1.4 " + w.id);
    fs::remove_all(publish);
  }

  // A new series for the date has an identifier of its own in every folder the class reads; the
  // one it follows still opens by its identifier, and a reusing class's own series wins for it.
  for (const auto& w : ways) {
    SCOPED_TRACE(std::string("new series: ") + w.how);
    const std::string id = saved_id(series_of(w.classe, w.date, "Nouvelle de " + w.classe), b());
    EXPECT_NE(id, w.id);
    auto opened = questions::load_class_series(b(), w.classe, w.date, id);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->set.questions[0].enonce, "Nouvelle de " + w.classe);
    EXPECT_FALSE(opened->reused_from);
    auto older = questions::load_class_series(b(), w.classe, w.date, w.source.empty() ? std::optional(w.id) : std::nullopt);
    ASSERT_TRUE(older) << older.error();
    EXPECT_EQ(older->set.questions[0].enonce, w.source.empty() ? w.text : "Nouvelle de " + w.classe);
    EXPECT_FALSE(older->reused_from);
  }
  // 6e A keeps its own Monday.
  auto source = questions::load_class_series(b(), "6a", "14_12_2026", "ZR_14_12_2026_6a");
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ(source->set.questions[0].enonce, "Lundi de 6e A");
}

TEST_F(SessionSeriesRoad, CompilingTheReusingClassCompilesTheSourceSeriesOnceThenSaysNothingWasLeft) {
  auto period = planning_batch::lookup_class_period(b(), "6b", 0);
  ASSERT_TRUE(period) << period.error();
  test::EventLog log;
  auto run = [&](std::optional<std::pair<models::SessionDate, models::SessionDate>> range = std::nullopt) {
    log.clear();
    planning_batch::BatchCompileContext ctx;
    ctx.emit = log.sink();
    ctx.database_folder = base() / "6eme" / "database";
    ctx.class_folder = base() / "6eme";
    ctx.set_class_name = "6b";
    ctx.class_id = "6b";
    ctx.class_level = "6eme";
    ctx.period_start = {2026, 12, 1};
    ctx.period_end = {2026, 12, 18};
    ctx.date_range = range;
    ctx.reused = planning_batch::reused_period_series(*period, ctx.period_start, ctx.period_end);
    ctx.compile = [](auto&, const fs::path& src, const fs::path& out, bool)
        -> std::expected<latex::LatexCompileOutput, latex::LatexCompileError> {
      test::write_file(out / (src.stem().string() + ".pdf"), "%PDF-1.4 " + src.stem().string());
      return latex::LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};
    };
    planning_batch::run_progression_compile_batch(std::move(ctx));
    auto done = log.named("batch-complete");
    return done.empty() ? json() : done.back();
  };
  auto first = run();
  EXPECT_EQ(first["compiled"], 1);
  EXPECT_EQ(first["failed"], 0);
  EXPECT_FALSE(first.contains("message"));
  // In the source's place, under the source's name; nothing written for 6e B.
  EXPECT_TRUE(fs::exists(base() / "6eme" / "pdf" / "2026" / "12" / "ZR_14_12_2026_6a.pdf"));
  EXPECT_FALSE(fs::exists(base() / "6eme" / "pdf" / "2026" / "12" / "ZR_14_12_2026_6b.pdf"));
  auto by_period = planning::get_class_sessions_by_period(b(), "6b");
  ASSERT_TRUE(by_period) << by_period.error();
  EXPECT_EQ(session_of(*by_period, "14_12_2026")["status"], "compiled");

  auto again = run();
  EXPECT_EQ(again["compiled"], 0);
  EXPECT_EQ(again["alreadyCompiled"], 1);
  EXPECT_EQ(again["message"], "Aucune session compilée : la série générée de la période a déjà son PDF.");
  // Only the upcoming sessions, when none is left: the series lie outside the dates asked.
  auto upcoming = run(std::pair{models::SessionDate{2026, 12, 16}, models::SessionDate{2026, 12, 18}});
  EXPECT_EQ(upcoming["compiled"], 0);
  EXPECT_EQ(upcoming["message"], "Aucune session compilée : la série générée de la période est hors des dates choisies.");
}

TEST_F(SessionSeriesRoad, AClassTestNeverHoldsOneQuestionTwice) {
  // Five series of 6e A made from one template: the same first statement in each.
  for (const char* date : {"03_12_2026", "07_12_2026", "10_12_2026", "17_12_2026"}) {
    auto set = series_of("6a", date, "Deux droites perpendiculaires");
    set.questions[1].enonce = std::string("Autre ") + date;
    saved_id(set, b());
  }
  util::SeededRandom rng(3);
  evaluation::CreationRequest rq{b(), b(), "6a", "01_12_2026", "18_12_2026", 10, std::nullopt, false, std::nullopt, std::nullopt};
  auto ev = evaluation::create_evaluation(rq, rng);
  ASSERT_TRUE(ev) << ev.error();
  std::set<std::string> statements;
  for (const auto& q : ev->questions) EXPECT_TRUE(statements.insert(q.enonce).second) << q.enonce;
  EXPECT_EQ(statements.count("Deux droites perpendiculaires"), 1u);
}

}  // namespace
}  // namespace vz
