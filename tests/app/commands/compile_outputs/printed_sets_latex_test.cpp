// What a set prints, read from its PDF, in every layout (the built-in document, the classic model
// and each generated layout's shipped model of 5), through the series' compile and the period
// batch: a short basket (3 questions where 5 were asked) prints 3 boxes, 3 answers and 3 solutions;
// a series without details prints no solution box; a blank question in the middle leaves the next
// one its number; "%niveau%" names the class as the planning does.
#include <set>

#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/util/process.hpp"
#include "tests/app/commands/compile_outputs/harness.hpp"
#include "tests/support/pdf_info.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A layout as the page offers it: no model (the built-in document) or a shipped model file.
struct Layout {
  std::string name;
  std::optional<std::string> model;
  std::optional<vz::latex::ModelKind> kind;
};

std::vector<Layout> layouts() {
  std::vector<Layout> out{{"built-in", std::nullopt, std::nullopt}, {"classic", "modele_ZR.tex", std::nullopt}};
  for (const auto& row : vz::latex::layout_kinds())
    if (row.generated) out.push_back({std::string(row.id), vz::latex::shipped_model_file_name(*row.generated, 5), row.generated});
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int page_count(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdfinfo", .args = {pdf.string()}});
  if (!r || !r->success()) return -1;
  const auto at = r->stdout_text.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(r->stdout_text.substr(at + 6));
}

// What the teacher reads on the PDF of `layout` for a set printing the questions `printed` (their
// numbers) of which `with_details` have details.
void expect_printed(const std::string& text, const Layout& layout, const std::set<int>& printed,
                    const std::set<int>& with_details) {
  const bool classic = layout.name == "classic";
  const bool cards = layout.kind == vz::latex::ModelKind::Flashcards;
  for (int k = 1; k <= 5; ++k) {
    const std::string n = std::to_string(k);
    // The classic model keeps its three boxes; every other document has one per printed question.
    const bool box = printed.contains(k) || (classic && k <= 3);
    EXPECT_EQ(text.find("Question " + n) != std::string::npos, box) << "Question " << k << "\n" << text;
    if (printed.contains(k)) {
      EXPECT_NE(text.find("Enonce " + n + " du jour"), std::string::npos) << k;
      EXPECT_NE(text.find("Rep" + n + "x"), std::string::npos) << k;
    }
    if (cards) { EXPECT_EQ(text.find("Réponse " + n) != std::string::npos, printed.contains(k)) << k; }
    if (layout.model && !cards) {
      EXPECT_EQ(text.find("de la question " + n + " :") != std::string::npos, with_details.contains(k)) << k << "\n" << text;
    }
  }
  if (layout.model && !cards) { EXPECT_EQ(count(text, "Solution détaillée"), with_details.size()) << text; }
  if (!cards) {
    for (int k : with_details) EXPECT_NE(text.find("Detail " + std::to_string(k) + " ici"), std::string::npos) << k;
  }
}

class PrintedSets : public vz::test::CompileEntryPoints {
 protected:
  static json question(int k, bool details) {
    const std::string n = std::to_string(k);
    return {{"theme", "Theme"}, {"enonce", "Enonce " + n + " du jour."}, {"reponse", "Rep" + n + "x"},
            {"details", details ? "Detail " + n + " ici." : ""}, {"prompt", ""}};
  }
  static json blank() { return {{"theme", ""}, {"enonce", ""}, {"reponse", ""}, {"details", ""}, {"prompt", ""}}; }

  // The series' compile ("Compiler en PDF" of the generator); its PDF.
  std::optional<fs::path> series(const std::string& classe, const json& questions, const Layout& layout, const std::string& stem) {
    json args = {{"questionSet", {{"classe", classe}, {"date", "15_03_2025"}, {"questions", questions}}},
                 {"generatedBase", generated().native()}, {"lualatexPath", ""}, {"openAfter", false},
                 {"overrideFilename", stem}, {"timerSeconds", 5}};
    if (layout.model) args["templatePath"] = shipped_model(*layout.model).native();
    return pdf_of(invoke("compile_question_set", args));
  }
  static std::optional<fs::path> pdf_of(const vz::dispatch::Answer& a) {
    EXPECT_TRUE(a.ok) << a.value.dump();
    if (!a.ok || !a.value.is_object()) return std::nullopt;
    EXPECT_TRUE(a.value.value("success", false)) << a.value.dump(2);
    EXPECT_EQ(a.value.value("latexErrors", json::array()), json::array()) << a.value.dump(2);
    if (!a.value["pdfPath"].is_string()) return std::nullopt;
    return fs::path(a.value["pdfPath"].get<std::string>());
  }
  // The text of the PDF that bare LuaLaTeX makes of the document written for `pdf`, run in a
  // folder holding that document alone, with our packages.
  std::string bare_text(const fs::path& pdf) {
    fs::path tex;
    for (const auto& e : fs::recursive_directory_iterator(generated()))
      if (e.path().extension() == ".tex" && e.path().stem() == pdf.stem()) tex = e.path();
    EXPECT_FALSE(tex.empty()) << pdf;
    if (tex.empty()) return {};
    const fs::path folder = dir.path() / ("bare_" + pdf.stem().string());
    fs::create_directories(folder);
    fs::copy_file(tex, folder / tex.filename(), fs::copy_options::overwrite_existing);
    const std::string texmf = (vz::test::source_dir() / "resources" / "texmf").string();
    auto run = vz::util::run_process({.program = "lualatex",
                                      .args = {"-interaction=nonstopmode", "-halt-on-error", tex.filename().string()},
                                      .cwd = folder,
                                      .env = {{"TEXINPUTS", ".:" + texmf + "//:"}},
                                      .timeout = std::chrono::minutes(5)});
    EXPECT_TRUE(run && run->success()) << (run ? run->stdout_text : std::string("lualatex did not start"));
    return vz::test::pdf_text(folder / (tex.stem().string() + ".pdf"));
  }
  // Class 5A ("5e A", level 5eme) with one session, 01/09/2025, drawing from `basket`; class 6b ("6e B").
  void plan(const std::vector<std::string>& basket) {
    vz::test::write_file(generated() / "planning.json", R"({
  "version": 2,
  "classes": {"5A": {"label": "5e A", "level": "5eme", "schedule": [{"day": "lun", "slot": 1}],
                     "progression_id": "p5", "validity": {"start": "01_09_2025", "end": "03_07_2026"}},
              "6b": {"label": "6e B", "level": "6eme", "schedule": [{"day": "mar", "slot": 1}],
                     "validity": {"start": "01_09_2025", "end": "03_07_2026"}}},
  "reuse_rules": [],
  "progressions": {"p5": {"id": "p5", "class_id": "5A", "zone": "A", "school_year": "2025-2026",
    "periods": [{"label": "Periode 1", "start": "01_09_2025", "end": "05_09_2025", "enabled": true, "target_sessions": 1,
                 "template_ids": )" + json(basket).dump() + R"(}]}}
})");
  }
  // The period compiled with `layout`'s model: the "batch-complete" payload.
  std::optional<json> batch(const Layout& layout) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<json> complete;
    int sink = app->listen("", [&](const std::string& event, const json& payload) {
      if (event != "batch-complete") return;
      std::lock_guard lock(m);
      complete = payload;
      cv.notify_all();
    });
    json args = {{"generatedBase", generated().native()}, {"classId", "5A"}, {"periodIndex", 0},
                 {"lualatexPath", ""}, {"force", true}};
    if (layout.model) args["templatePath"] = shipped_model(*layout.model).native();
    auto started = invoke("compile_progression_batch", args);
    EXPECT_TRUE(started.ok) << started.value.dump();
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(5), [&] { return complete.has_value(); }));
    lock.unlock();
    app->unlisten(sink);
    return complete;
  }
};

// The series' compile: a short basket, a series without details, a blank question in the middle.
TEST_F(PrintedSets, SeriesInEveryLayout) {
  struct Set {
    std::string name;
    json questions;
    std::set<int> printed, with_details;
  };
  const Set sets[] = {
      {"short_basket", {question(1, true), question(2, true), question(3, true), blank(), blank()}, {1, 2, 3}, {1, 2, 3}},
      {"no_details", {question(1, false), question(2, false), question(3, false)}, {1, 2, 3}, {}},
      {"blank_middle", {question(1, true), blank(), question(3, true)}, {1, 3}, {1, 3}},
  };
  for (const Layout& layout : layouts()) {
    for (const Set& set : sets) {
      SCOPED_TRACE(layout.name + " / " + set.name);
      auto pdf = series("5A", set.questions, layout, layout.name + "_" + set.name);
      ASSERT_TRUE(pdf.has_value());
      const std::string text = vz::test::pdf_text(*pdf);
      expect_printed(text, layout, set.printed, set.with_details);
      // Pages of their own: one per revealed answer, per shared question, per solution.
      const int n = static_cast<int>(set.printed.size());
      const int solutions = static_cast<int>(set.with_details.size());
      if (layout.kind == vz::latex::ModelKind::Revelation) { EXPECT_EQ(page_count(*pdf), 1 + n + solutions); }
      if (layout.kind == vz::latex::ModelKind::Partage) { EXPECT_EQ(page_count(*pdf), n + 1 + solutions); }
      if (layout.kind == vz::latex::ModelKind::Diaporama) { EXPECT_EQ(page_count(*pdf), 5 * n + 1 + solutions); }
      if (layout.name == "classic") { EXPECT_EQ(page_count(*pdf), 2 + solutions); }
      if (layout.kind == vz::latex::ModelKind::QuestionnaireEnum && set.name == "blank_middle") {
        EXPECT_EQ(bare_text(*pdf), text);
      }
    }
  }
}

// The period batch with a basket of 3 templates for 5 questions a session, in every layout.
TEST_F(PrintedSets, ShortBasketBatchInEveryLayout) {
  std::vector<std::string> basket;
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    write_template("Panier", "t" + n, "Enonce " + n + " du jour.", "Rep" + n + "x");
    basket.push_back("5eme/Panier/t" + n + ".sty");
  }
  plan(basket);
  auto gen = invoke("generate_progression_batch", {{"generatedBase", generated().native()}, {"classId", "5A"},
                                                   {"periodIndex", 0}, {"templatesFolder", (ws / "inputs").native()},
                                                   {"params", {{"templates_per_session", 5}}}});
  ASSERT_TRUE(gen.ok) << gen.value.dump();
  const fs::path pdf = generated() / "5eme" / "pdf" / "2025" / "09" / "ZR_01_09_2025_5A.pdf";
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    auto end = batch(layout);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->value("compiled", 0), 1) << end->dump(2);
    EXPECT_FALSE(end->contains("compiledWithErrors")) << end->dump(2);
    ASSERT_TRUE(fs::exists(pdf)) << end->dump(2);
    std::string text = vz::test::pdf_text(pdf);
    // The templates' help is the details; the draw puts the three templates in any order.
    for (int k = 1; k <= 3; ++k) {
      const std::string n = std::to_string(k);
      EXPECT_NE(text.find("Enonce " + n + " du jour"), std::string::npos) << k << "\n" << text;
    }
    for (int k = 4; k <= 5; ++k) EXPECT_EQ(text.find("Question " + std::to_string(k)), std::string::npos) << text;
    if (layout.model && layout.kind != vz::latex::ModelKind::Flashcards) {
      EXPECT_EQ(count(text, "Solution détaillée"), 3u) << text;
      EXPECT_EQ(count(text, "Aide."), 3u) << text;
    }
    if (layout.kind == vz::latex::ModelKind::Revelation) { EXPECT_EQ(page_count(pdf), 1 + 3 + 3); }
    if (layout.kind == vz::latex::ModelKind::Partage) { EXPECT_EQ(page_count(pdf), 3 + 1 + 3); }
    // The classic model's "%niveau%" names the class as the planning labels it.
    if (layout.name == "classic") { EXPECT_NE(text.find("5e A"), std::string::npos) << text; }
  }
}

// A teacher's own model: "%niveau%" is the class's label, the files keep its id; bare LuaLaTeX run
// beside the document prints the same page.
TEST_F(PrintedSets, OwnModelNamesTheClassByItsLabel) {
  plan({});
  const fs::path model = ws / "resources" / "templates" / "mon_modele.tex";
  vz::test::write_file(model, "\\documentclass{article}\n\\usepackage{fontspec}\n\\begin{document}\n"
                              "Classe : %niveau%\n\n%question1\n\n%reponse1\n\\end{document}\n");
  json args = {{"questionSet", {{"classe", "6b"}, {"date", "15_03_2025"}, {"questions", {question(1, false)}}}},
               {"generatedBase", generated().native()}, {"lualatexPath", ""}, {"openAfter", false},
               {"templatePath", model.native()}};
  auto pdf = pdf_of(invoke("compile_question_set", args));
  ASSERT_TRUE(pdf.has_value());
  const std::string text = vz::test::pdf_text(*pdf);
  EXPECT_NE(text.find("Classe : 6e B"), std::string::npos) << text;
  EXPECT_EQ(pdf->filename().string().find("6e B"), std::string::npos) << *pdf;
  EXPECT_NE(pdf->filename().string().find("6b"), std::string::npos) << *pdf;

  EXPECT_EQ(bare_text(*pdf), text);
}

}  // namespace
