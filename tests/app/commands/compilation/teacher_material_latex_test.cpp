// A teacher's own material compiled on every road that applies, each document also by bare LuaLaTeX
// run in its own folder: own models with files beside them (by relative name, in subfolders, pictures
// in three formats, accents and spaces in names), templates with a picture beside them or a header
// that loads a package, a model outside the workspace. Where bare LuaLaTeX makes a clean PDF, the
// program makes one with the same text and the same pictures; a file that is missing is never a
// success; a refusal only for a file outside the model's and templates' folders and the workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/planning/batch/compilation.hpp"
#include "app/commands/resource_studio/resource_studio.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/templates/templates.hpp"
#include "app/dispatch/registry.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/latex/font_cache.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/process.hpp"
#include "core/util/sandbox.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "tests/support/command_call.hpp"
#include "tests/support/support.hpp"

void vz_register_compilation(vz::dispatch::Registry& r);

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------- the documents

// Where a document's own file lies (LinkedTemplates: a templates subfolder of the workspace that is
// a link to a synchronised folder outside it).
enum class Place { Models, ModelsSubfolder, OutsideWorkspace, Home, Templates, LinkedTemplates };
// What bare LuaLaTeX and the program must agree on.
enum class Expect {
  Same,     // bare makes a clean PDF: the program too, with the same text and pictures
  Missing,  // a file is missing: bare fails or errs; the program names it and is no plain success
  Refused,  // a file outside every folder a compile reads: the program names it as refused
};

struct Doc {
  const char* name;
  Place place;
  // Model documents: the preamble's and the body's extra lines. Template documents: the header
  // lines and the statement.
  std::string preamble;
  std::string body;
  // Files beside the document's own file (relative name -> text; "@png", "@jpg", "@pdf": a picture).
  std::map<std::string, std::string> files;
  Expect expect = Expect::Same;
  std::string named = {};  // Missing, Refused: the file the program must name
};

const std::string kEntete = "ENTETEPROF";

std::vector<Doc> documents() {
  return {
      {"input_relatif", Place::Models, "", "\\input{entete}", {{"entete.tex", kEntete}}},
      {"input_sous_dossier", Place::Models, "", "\\input{commun/pied}", {{"commun/pied.tex", "PIEDDEPAGE"}}},
      {"paquet_du_college", Place::Models, "\\usepackage{macollege}", "\\college",
       {{"macollege.sty", "\\ProvidesPackage{macollege}\n\\newcommand{\\college}{COLLEGEJAURES}\n"}}},
      {"include_chapitre", Place::Models, "", "\\include{chapitre}", {{"chapitre.tex", "CHAPITREUN"}}},
      {"logo_png", Place::Models, "", "\\includegraphics[width=1cm]{logo.png}", {{"logo.png", "@png"}}},
      {"logo_jpg", Place::Models, "", "\\includegraphics[width=1cm]{logo.jpg}", {{"logo.jpg", "@jpg"}}},
      {"logo_pdf", Place::Models, "", "\\includegraphics[width=1cm]{logo.pdf}", {{"logo.pdf", "@pdf"}}},
      {"logo_sans_extension", Place::Models, "", "\\includegraphics[width=1cm]{logo}", {{"logo.png", "@png"}}},
      {"logo_sous_dossier", Place::Models, "", "\\includegraphics[width=1cm]{images/logo.png}",
       {{"images/logo.png", "@png"}}},
      {"graphicspath", Place::Models, "\\graphicspath{{images/}}", "\\includegraphics[width=1cm]{blason.jpg}",
       {{"images/blason.jpg", "@jpg"}}},
      {"nom_accentue", Place::Models, "", "\\includegraphics[width=1cm]{écusson.png}", {{"écusson.png", "@png"}}},
      {"nom_avec_espace", Place::Models, "", "\\includegraphics[width=1cm]{mon logo.png}", {{"mon logo.png", "@png"}}},
      {"input_accentue", Place::Models, "", "\\input{en-tête}", {{"en-tête.tex", "ENTETEACCENTUE"}}},
      {"modele_en_sous_dossier", Place::ModelsSubfolder, "", "\\input{entete}\\includegraphics[width=1cm]{logo}",
       {{"entete.tex", kEntete}, {"logo.pdf", "@pdf"}}},
      {"modele_hors_espace", Place::OutsideWorkspace, "", "\\input{entete}\\includegraphics[width=1cm]{logo.png}",
       {{"entete.tex", kEntete}, {"logo.png", "@png"}}},
      {"image_absente", Place::Models, "", "\\includegraphics[width=1cm]{absent.png}", {}, Expect::Missing, "absent.png"},
      {"include_absent", Place::Models, "", "\\include{chapitre-absent}", {}, Expect::Missing, "chapitre-absent.tex"},
      {"input_absent", Place::Models, "", "\\input{entete-absent}", {}, Expect::Missing, "entete-absent.tex"},
      {"modele_dans_le_dossier_personnel", Place::Home, "", "\\input{@DIR@/entete.tex}", {{"entete.tex", kEntete}},
       Expect::Refused, "entete.tex"},
      {"fichier_personnel_nomme", Place::Models, "", "\\input{@HOME@/Notes/secret.tex}", {}, Expect::Refused,
       "secret.tex"},
      // Templates: the header lines, then the statement.
      {"template_image_voisine", Place::Templates, "", "Figure \\includegraphics[width=1cm]{fig.png}",
       {{"fig.png", "@png"}}},
      {"template_image_sous_dossier", Place::Templates, "", "Figure \\includegraphics[width=1cm]{figures/fig.jpg}",
       {{"figures/fig.jpg", "@jpg"}}},
      {"template_tkz_tab", Place::Templates, "\\usepackage{tkz-tab}",
       "\\begin{tikzpicture}\\tkzTabInit{$x$/1,$f(x)$/1}{$0$,$1$}\\end{tikzpicture}", {}},
      {"template_pgfplots", Place::Templates, "\\usepackage{pgfplots}\n\\pgfplotsset{compat=1.18}",
       "\\begin{tikzpicture}\\begin{axis}[width=4cm]\\addplot{x};\\end{axis}\\end{tikzpicture}", {}},
      {"template_tabularx", Place::Templates, "\\usepackage{tabularx}",
       "\\begin{tabularx}{5cm}{|X|X|}CASEA & CASEB\\\\\\end{tabularx}", {}},
      {"template_tcolorbox", Place::Templates, "\\usepackage{tcolorbox}", "\\begin{tcolorbox}BOITEZR\\end{tcolorbox}", {}},
      {"template_multicol", Place::Templates, "\\usepackage{multicol}",
       "\\begin{multicols}{2}COLONNEA\\columnbreak COLONNEB\\end{multicols}", {}},
      {"template_cancel", Place::Templates, "\\usepackage{cancel}", "Simplifier $\\dfrac{\\cancel{3}\\times 2}{\\cancel{3}}$",
       {}},
      {"template_babel_francais", Place::Templates, "\\usepackage[french]{babel}", "Vrai ou faux : \\og oui \\fg{} ?",
       {}},
      {"template_dossier_lie", Place::LinkedTemplates, "\\usepackage{tcolorbox}",
       "Figure \\includegraphics[width=1cm]{fig.png}\\begin{tcolorbox}BOITELIEE\\end{tcolorbox}", {{"fig.png", "@png"}}},
  };
}

std::string test_name(const ::testing::TestParamInfo<Doc>& info) { return info.param.name; }
void PrintTo(const Doc& d, std::ostream* os) { *os << d.name; }

// ---------------------------------------------------------------- reading PDFs and running LuaLaTeX

std::string pdf_text(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdftotext", .args = {pdf.native(), "-"}, .capture_output = true});
  return r && r->success() ? r->stdout_text : std::string("<pdftotext a échoué>");
}

// The pictures a PDF draws (pdfimages -list: two header lines, then one per picture).
int pictures_in(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdfimages", .args = {"-list", pdf.native()}, .capture_output = true});
  if (!r || !r->success()) return -1;
  int lines = 0;
  for (char c : r->stdout_text) lines += c == '\n';
  return lines - 2;
}

std::string machine_cache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* h = std::getenv("HOME");
  return std::string(h ? h : "/tmp") + "/.cache";
}

// Bare LuaLaTeX over a copy of `tex`, run in `folder` (the document's own), our packages on its
// TEXINPUTS as the program puts them: the PDF when it made one, and whether its log is clean.
struct Bare {
  std::optional<fs::path> pdf;
  bool clean = false;
  std::string log;
};
Bare bare_lualatex(const fs::path& tex, const fs::path& folder, const fs::path& out, bool two_pass,
                  const std::string& real_home) {
  fs::create_directories(out);
  const fs::path copy = out / "nu.tex";
  fs::copy_file(tex, copy, fs::copy_options::overwrite_existing);
  vz::util::ProcessSpec spec{.program = "lualatex",
                             .args = {"-interaction=nonstopmode", "-no-shell-escape", "-output-directory=" + out.native(),
                                      copy.native()},
                             .cwd = folder,
                             .capture_output = true};
  spec.env.emplace_back("TEXINPUTS", (vz::test::source_dir() / "resources" / "texmf").native() + "//:");
  spec.env.emplace_back("HOME", real_home);  // the teacher's own TeX caches, not the test's home
  Bare b;
  for (int pass = 0; pass < (two_pass ? 2 : 1); ++pass) {
    auto r = vz::util::run_process(spec);
    b.clean = r && r->success();
  }
  b.log = vz::test::read_file(out / "nu.log");
  // Clean: no error, and no file missing but the first pass's own .aux.
  if (b.log.find("\n!") != std::string::npos) b.clean = false;
  for (std::size_t at = b.log.find("No file "); at != std::string::npos; at = b.log.find("No file ", at + 1))
    if (b.log.compare(at, 14, "No file nu.aux") != 0) b.clean = false;
  if (fs::exists(out / "nu.pdf")) b.pdf = out / "nu.pdf";
  return b;
}

// The lines of a log that say what went wrong: its errors and the files it missed.
std::string trouble(const std::string& log) {
  std::string out;
  std::size_t from = 0;
  while (from < log.size()) {
    std::size_t end = log.find('\n', from);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(from, end - from);
    if (line.starts_with("!") || line.starts_with("No file ") || line.starts_with("l.")) out += line + "\n";
    from = end + 1;
  }
  return out;
}

// What one road answered: the document it wrote, its PDF, its lines and whether it is a plain success.
struct Road {
  std::string name;
  fs::path tex = {};
  std::optional<fs::path> pdf = {};
  bool plain_success = false;
  std::string lines = {};  // every error line, one per line
  bool two_pass = false;
};

Road from_result(std::string name, const json& r, bool two_pass) {
  Road road{std::move(name), {}, std::nullopt, false, {}, two_pass};
  road.tex = r.value("texPath", std::string());
  if (r.contains("pdfPath") && r["pdfPath"].is_string() && fs::exists(r["pdfPath"].get<std::string>()))
    road.pdf = fs::path(r["pdfPath"].get<std::string>());
  const bool errors = r.contains("latexErrors") && r["latexErrors"].is_array() && !r["latexErrors"].empty();
  road.plain_success = r.value("success", false) && !errors;
  for (const auto& line : r.value("errors", json::array())) road.lines += line.get<std::string>() + "\n";
  return road;
}

// ---------------------------------------------------------------- the fixture

constexpr const char* kPlanning = R"({
  "version": 2,
  "classes": {"5A": {"label": "5eme A", "level": "5eme", "schedule": [{"day": "lun", "slot": 1}],
                     "progression_id": "p5", "validity": {"start": "01_09_2025", "end": "03_07_2026"}}},
  "reuse_rules": [],
  "progressions": {"p5": {"id": "p5", "class_id": "5A", "zone": "A", "school_year": "2025-2026",
    "periods": [{"label": "Periode 1", "start": "01_09_2025", "end": "01_09_2025", "enabled": true, "target_sessions": 1,
                 "template_ids": ["@ID@"]}]}}
})";

class TeacherMaterial : public ::testing::TestWithParam<Doc> {
 protected:
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    static std::once_flag once;
    std::call_once(once, [] { vz_register_compilation(r); });
    return r;
  }
  static void SetUpTestSuite() {
    vz::test::ScopedEnv keep_cache("XDG_CACHE_HOME", machine_cache());
    auto cfg = vz::latex::make_compiler_config(std::nullopt, vz::test::source_dir() / "resources");
    cfg.idle_font_documents = false;
    vz::latex::warm_font_cache(cfg);
  }
  void SetUp() override {
    registry();
    if (const char* h = std::getenv("HOME")) real_home = h;
    home = fs::canonical(dir.path()) / "maison";
    ws = home / "Documents" / "zr";
    fs::create_directories(ws / "config");
    vz::test::write_file(ws / "config" / "settings-paths.json", R"({"zr_image_paths": []})");
    vz::test::write_file(home / "Notes" / "secret.tex", "SECRETDUPROF");
    app = std::make_unique<vz::base::AppHandle>(vz::base::AppHandle::Options{resources, 2});
    vz::shared::set_active_root(ws);
  }
  void TearDown() override {
    app->drain();
    app.reset();
    vz::latex::wait_for_deferred_compressions();
    vz::shared::reset_active_root_for_tests();
  }

  // The document's folder and own file, with the files beside it written.
  fs::path folder_of(const Doc& d) const {
    switch (d.place) {
      case Place::Models: return ws / "resources" / "templates";
      case Place::ModelsSubfolder: return ws / "resources" / "templates" / "Collège Jaurès";
      case Place::OutsideWorkspace: return home / "Partage" / "modèles";
      case Place::Home: return home;
      case Place::Templates: return ws / "templates" / "5eme" / "Essais";
      case Place::LinkedTemplates: return ws / "templates" / "5eme" / "Partage";
    }
    return {};
  }
  std::string substituted(std::string text, const fs::path& folder) const {
    for (auto [mark, value] : {std::pair{std::string("@DIR@"), folder.native()}, {"@HOME@", home.native()}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    return text;
  }
  void write_neighbours(const Doc& d, const fs::path& folder) const {
    const fs::path pictures = vz::test::source_dir() / "tests" / "fixtures" / "latex" / "teacher";
    for (const auto& [name, text] : d.files) {
      const fs::path p = folder / fs::path(name);
      fs::create_directories(p.parent_path());
      if (text == "@png") fs::copy_file(resources / "images" / "Fonctionnelles" / "sticker_eclair.png", p);
      else if (text == "@jpg") fs::copy_file(pictures / "logo.jpg", p);
      else if (text == "@pdf") fs::copy_file(pictures / "logo.pdf", p);
      else vz::test::write_file(p, text);
    }
  }
  // A plain own model: one question, the document's lines around it.
  fs::path write_model(const fs::path& folder, const std::string& name, const std::string& preamble,
                       const std::string& body) const {
    const fs::path p = folder / (name + ".tex");
    vz::test::write_file(p, "\\documentclass{article}\n\\usepackage{amsmath,graphicx}\n" + preamble +
                                "\n\\begin{document}\n" + body + "\n\nQuestion : %question1\n\nRéponse : %reponse1\n\\end{document}\n");
    return p;
  }
  fs::path write_template(const fs::path& folder, const Doc& d) const {
    const fs::path p = folder / "essai.sty";
    vz::test::write_file(p, "1\n%%\n\\def\\a{2<=x<=2 int}\n%%\n%court\n" + d.body +
                                "\n%%\n%help\nAide.\n%%\n%qcm\n%%\nRéponse $\\a$.\n%%\ntheme = \"Essais\"\n%%\n<p>Essai</p>\n%%\n%header\n" +
                                d.preamble + "\n");
    return p;
  }

  json question_set(const std::string& enonce, const std::optional<std::string>& sty) const {
    json q = {{"theme", "Essais"}, {"enonce", enonce}, {"reponse", "Réponse $2$."}, {"details", "Aide."}, {"prompt", ""}};
    if (sty) q["sty_source"] = *sty;
    return {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", json::array({q})}};
  }

  Road generator(const std::optional<fs::path>& model, const std::string& enonce, const std::optional<std::string>& sty) {
    json args = {{"questionSet", question_set(enonce, sty)}, {"generatedBase", (ws / "generated").native()},
                 {"lualatexPath", ""}, {"openAfter", false}, {"overrideFilename", "serie"}, {"compressPdf", false}};
    if (model) args["templatePath"] = model->native();
    auto a = vz::test::call_command(*app, registry(), "compile_question_set", std::move(args));
    EXPECT_TRUE(a.ok) << json(a.value).dump();
    return from_result("générateur", json(a.value), false);
  }
  Road workshop(const fs::path& model, const std::string& enonce, const std::string& sty) {
    vz::resource_studio::ResourceCompileRequest req;
    req.items = {{1, "Essais", enonce, "Réponse $2$.", "Aide.", sty}};
    req.resource_name = "atelier";
    req.output_dir = (ws / "atelier").native();
    auto r = vz::resource_studio::compile_model_with_items(model.native(), req, resources);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return Road{"atelier"};
    return from_result("atelier", json(vz::latex::to_ordered_json(*r)), true);
  }
  Road preview(const fs::path& sty) {
    vz::templates::PreviewRequest req{sty.native(), (ws / "apercus").native(), std::nullopt, std::nullopt, std::nullopt};
    auto r = vz::templates::compile_template_preview(req, resources);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return Road{"aperçu"};
    return from_result("aperçu", json(vz::latex::to_ordered_json(*r)), false);
  }
  // The class-test sheet of one question, with the own model (its items in "%questions" and
  // "%answers") or the built-in sheet. With `sty`, the question comes from a stored series drawn
  // from that template.
  Road sheet(const std::optional<fs::path>& model, const std::string& enonce, const std::optional<std::string>& sty) {
    const fs::path base = ws / "evaluations";
    std::string planning = kPlanning;
    planning.replace(planning.find("@ID@"), 4, "5eme/Essais/essai.sty");
    vz::test::write_file(base / "planning.json", planning);
    json q = {{"theme", "Essais"}, {"enonce", enonce}, {"reponse", "Réponse $2$."}, {"details", "Aide."}, {"prompt", ""}};
    if (sty) q["sty_source"] = *sty;
    vz::test::write_file(base / "5eme" / "database" / "database_2025_09.json",
                         json{{"ZR_01_09_2025_5A", {{"classe", "5A"}, {"date", "01_09_2025"}, {"questions", {{"question1", q}}}}}}.dump(2));
    vz::models::EvaluationDto ev;
    ev.id = "eval prof";
    ev.classe = "5A";
    ev.level = "5eme";
    ev.dateCreated = "02_09_2025";
    ev.dateMin = "01_09_2025";
    ev.dateMax = "01_09_2025";
    ev.questionCount = 1;
    vz::models::EvalQuestionDto item;
    item.date = "01_09_2025";
    item.theme = "Essais";
    item.enonce = enonce;
    item.reponse = "Réponse $2$.";
    ev.questions.push_back(item);
    ev.status = "draft";
    EXPECT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(base, "5eme", "eval_prof"), ev));
    vz::evaluation::CompileEvaluationRequest req;
    req.generatedBase = base.native();
    req.classe = "5A";
    req.level = "5eme";
    req.evalId = "eval_prof";
    if (model) req.templatePath = model->native();
    auto r = vz::evaluation::compile_evaluation_pdf(req, resources);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return Road{"feuille d'évaluation"};
    return from_result("feuille d'évaluation", json(vz::latex::to_ordered_json(*r)), true);
  }
  // The period batch of one session drawn from `template_id` (in ws/templates), with the model.
  Road batch(const std::optional<fs::path>& model, const std::string& template_id) {
    const fs::path base = ws / "lots";
    std::string planning = kPlanning;
    planning.replace(planning.find("@ID@"), 4, template_id);
    vz::test::write_file(base / "planning.json", planning);
    vz::test::EventLog events;
    const int listener = app->listen("", events.sink());
    struct Unlisten {
      vz::base::AppHandle& app;
      int id;
      ~Unlisten() { app.unlisten(id); }
    } unlisten{*app, listener};
    auto [generated, gen] = vz::test::invoke_batch_command(
        *app, "generate_progression_batch",
        {{"generatedBase", base.native()}, {"classId", "5A"}, {"periodIndex", 0},
         {"templatesFolder", (ws / "templates").native()}});
    EXPECT_TRUE(generated) << gen.dump();
    json args = {{"generatedBase", base.native()}, {"classId", "5A"}, {"periodIndex", 0}, {"lualatexPath", ""},
                 {"force", true}, {"compressPdf", false}, {"templatesFolder", (ws / "templates").native()}};
    if (model) args["templatePath"] = model->native();
    auto [ok, started] = vz::test::invoke_batch_command(*app, "compile_progression_batch", args);
    EXPECT_TRUE(ok && started == "started") << started.dump();
    EXPECT_TRUE(events.wait_batch_end(std::chrono::seconds(300)));
    Road road{"lot de période"};
    auto complete = events.named("batch-complete");
    if (complete.empty()) return road;
    const json& c = complete.front();
    for (const auto& item : c.value("failedItems", json::array())) road.lines += item.value("error", "") + "\n";
    for (const auto& item : c.value("compiledWithErrors", json::array()))
      for (const auto& line : item.value("errors", json::array())) road.lines += line.get<std::string>() + "\n";
    road.plain_success = c.value("compiled", 0) == 1 && !c.contains("compiledWithErrors") && c.value("failed", 0) == 0;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      if (e.path().extension() == ".tex" && e.path().native().find("/tex/") != std::string::npos) road.tex = e.path();
      if (e.path().extension() == ".pdf" && e.path().native().find("/pdf/") != std::string::npos) road.pdf = e.path();
    }
    return road;
  }

  vz::test::TempDir dir;
  fs::path home, ws;
  std::string real_home = "/root";
  fs::path resources = vz::test::source_dir() / "resources";
  std::unique_ptr<vz::base::AppHandle> app;
};

TEST_P(TeacherMaterial, EveryRoadAgreesWithBareLualatex) {
  if (vz::util::landlock_abi() == 0) GTEST_SKIP() << "Landlock is not available on this kernel";
  const Doc& d = GetParam();
  vz::test::ScopedEnv keep_cache("XDG_CACHE_HOME", machine_cache());
  vz::test::ScopedEnv fake_home("HOME", home.native());
  const fs::path folder = folder_of(d);
  if (d.place == Place::LinkedTemplates) {
    fs::create_directories(home / "Sync" / "gabarits");
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(home / "Sync" / "gabarits", folder);
  }
  fs::create_directories(folder);
  write_neighbours(d, folder);

  std::vector<Road> roads;
  if (d.place == Place::Templates || d.place == Place::LinkedTemplates) {
    const fs::path sty = write_template(folder, d);
    const fs::path plain = write_model(ws / "resources" / "templates" / "simple", "simple", "", "");
    roads.push_back(preview(sty));
    roads.push_back(generator(std::nullopt, d.body, sty.native()));
    roads.push_back(workshop(plain, d.body, sty.native()));
    roads.push_back(sheet(std::nullopt, d.body, sty.native()));
    // The batch finds its templates by identifier, inside the templates folder without following
    // a linked subfolder.
    if (d.place == Place::Templates) roads.push_back(batch(std::nullopt, "5eme/Essais/essai.sty"));
  } else {
    const fs::path model = write_model(folder, "mon modèle", substituted(d.preamble, folder), substituted(d.body, folder));
    // The batch draws its one question from a plain template of the workspace.
    const fs::path bank = ws / "templates" / "5eme" / "Simple";
    fs::create_directories(bank);
    write_template(bank, Doc{"simple", Place::Templates, "", "Calculer $\\a+1$.", {}});
    roads.push_back(generator(model, "Calculer $1+1$.", std::nullopt));
    roads.push_back(workshop(model, "Calculer $1+1$.", ""));
    roads.push_back(batch(model, "5eme/Simple/essai.sty"));
    // The class-test sheet's own model beside the series' one, with the same lines around its items.
    const fs::path sheet_model = folder / "mon évaluation.tex";
    vz::test::write_file(sheet_model, "\\documentclass{article}\n\\usepackage{amsmath,graphicx}\n" + substituted(d.preamble, folder) +
                                          "\n\\providecommand{\\tcbitempoint}[1]{}\n\\begin{document}\n" +
                                          substituted(d.body, folder) +
                                          "\n\n\\begin{enumerate}\n%questions\n\\end{enumerate}\n\n"
                                          "\\begin{enumerate}\n%answers\n\\end{enumerate}\n\\end{document}\n");
    roads.push_back(sheet(sheet_model, "Calculer $1+1$.", std::nullopt));
  }

  int n = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(fs::exists(road.tex)) << road.tex << "\n" << road.lines;
    const Bare bare = bare_lualatex(road.tex, folder, dir / ("nu" + std::to_string(++n)), road.two_pass, real_home);
    switch (d.expect) {
      case Expect::Same: {
        ASSERT_TRUE(bare.pdf && bare.clean) << "bare LuaLaTeX:\n" << trouble(bare.log);
        EXPECT_TRUE(road.plain_success) << road.lines;
        ASSERT_TRUE(road.pdf) << road.lines;
        EXPECT_EQ(pdf_text(*road.pdf), pdf_text(*bare.pdf));
        EXPECT_EQ(pictures_in(*road.pdf), pictures_in(*bare.pdf));
        EXPECT_EQ(road.lines.find("Lecture refusée"), std::string::npos) << road.lines;
        break;
      }
      case Expect::Missing:
        EXPECT_FALSE(bare.clean);
        EXPECT_FALSE(road.plain_success) << road.lines;
        EXPECT_NE(road.lines.find("Fichier introuvable : " + d.named + ", cherché"), std::string::npos) << road.lines;
        break;
      case Expect::Refused:
        ASSERT_TRUE(bare.pdf && bare.clean) << "bare LuaLaTeX:\n" << trouble(bare.log);
        EXPECT_FALSE(road.plain_success) << road.lines;
        EXPECT_NE(road.lines.find("Lecture refusée : "), std::string::npos) << road.lines;
        EXPECT_NE(road.lines.find(d.named + " n'est pas lisible"), std::string::npos) << road.lines;
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, TeacherMaterial, ::testing::ValuesIn(documents()), test_name);

}  // namespace
