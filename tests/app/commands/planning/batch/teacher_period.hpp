#pragma once
// A teacher's period played through the page's commands, with the teacher's own material: 6e A (6a)
// and 6e B (6b) of level 6eme have Monday slot 1 and Thursday slot 2; 6e B reuses 6e A's Mondays;
// 4e B (4b, level 4eme) reuses 6e A's Thursdays and has a Tuesday of its own. The basket holds four
// templates for five questions a session; one template is broken when the batch draws from it and
// mended afterwards; 6e B has a Thursday written by hand with its details left empty. Period 2:
// 01/12 to 18/12/2026 (Thursdays 03, 10, 17; Mondays 07, 14).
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

namespace vz::test::period {

namespace fs = std::filesystem;
using nlohmann::json;

inline const char* const kBasket[] = {"6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty",
                               "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"};
inline constexpr const char* kBroken = "6eme/Nombres_entiers/multiplication.sty";

inline json planning() {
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

inline std::string pdf_text(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdftotext", .args = {pdf.native(), "-"}, .capture_output = true});
  EXPECT_TRUE(r && r->success()) << pdf;
  return r ? r->stdout_text : std::string();
}

inline vz::dispatch::Registry& page_registry() {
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
inline void TeacherPeriod::start_period() {
  good_template_ = vz::test::read_file(templates() / kBroken);
  const std::string broken_mark = "Calculer $\\a \\times \\b$";
  ASSERT_NE(good_template_.find(broken_mark), std::string::npos);
  std::string broken = good_template_;
  broken.replace(broken.find(broken_mark), broken_mark.size(), "Calculer \\produitzr{\\a}{\\b}");
  write_template(kBroken, broken);
  auto gen_a = generate("6a", false);
  ASSERT_EQ(gen_a["sessionsCreated"], 5) << gen_a;
}


}  // namespace vz::test::period
