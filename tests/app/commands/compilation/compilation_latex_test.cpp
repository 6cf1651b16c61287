// compile_question_set end to end with real LuaLaTeX and Ghostscript: through the front-end
// command and through the WebSocket method.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <poppler-document.h>
#include <poppler-page.h>

#include "app/commands/compilation/compilation.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/util/process.hpp"
#include "core/util/sandbox.hpp"
#include "tests/support/support.hpp"
#include "tests/support/command_call.hpp"
#include "tests/support/patience.hpp"

void vz_register_compilation(vz::dispatch::Registry& r);

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

int pages(const fs::path& pdf) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.native()));
  return doc ? doc->pages() : -1;
}

// The text of a PDF as pdftotext reads it.
std::string pdf_text(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdftotext", .args = {pdf.native(), "-"}, .capture_output = true});
  EXPECT_TRUE(r && r->success()) << pdf;
  return r ? r->stdout_text : std::string();
}

json question(int i, const std::string& enonce) {
  return {{"theme", "Theme_" + std::to_string(i)}, {"enonce", enonce}, {"reponse", "$" + std::to_string(i) + "$"},
          {"details", "Details " + std::to_string(i)}, {"prompt", ""}};
}

json three_questions() {
  return {{"classe", "5A"},
          {"date", "15_03_2025"},
          {"questions", json::array({question(1, "Calculer $\\dfrac{1}{2}+\\dfrac{1}{3}$."),
                                     question(2, "PGCD de 12 et 18 : $\\fpeval{gcd(12, 18)}$."),
                                     question(3, "Aire d'un carre de cote $3$~cm.")})}};
}

class Compilation : public ::testing::Test {
 protected:
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    static std::once_flag once;
    std::call_once(once, [] { vz_register_compilation(r); });
    return r;
  }
  vz::test::TempDir dir;
  std::unique_ptr<vz::base::AppHandle> app;
  fs::path resources = vz::test::source_dir() / "resources";

  // The fonts of our documents are in the shared cache, as once the start-up's warm-up has run: the
  // answers below are those of a warm program (a first compile's marks its duration untypical).
  static void SetUpTestSuite() {
    auto cfg = vz::latex::make_compiler_config(std::nullopt, vz::test::source_dir() / "resources");
    cfg.idle_font_documents = false;
    vz::latex::warm_font_cache(cfg);
  }
  void SetUp() override {
    registry();
    app = std::make_unique<vz::base::AppHandle>(vz::base::AppHandle::Options{resources, 2});
  }
  void TearDown() override {
    app->drain();
    app.reset();
    vz::latex::wait_for_deferred_compressions();  // Ghostscript ends before the folder goes
  }

  vz::dispatch::Answer invoke(const std::string& name, json args) {
    return vz::test::call_command(*app, registry(), name, std::move(args));
  }
  json compile(json question_set, json extra = json::object()) {
    json args = {{"questionSet", std::move(question_set)}, {"generatedBase", dir.path().native()},
                 {"lualatexPath", ""}, {"openAfter", false}};
    args.update(extra);
    auto a = invoke("compile_question_set", std::move(args));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return json(a.value);
  }
  fs::path month(const std::string& kind) { return dir / "5A" / kind / "2025" / "03"; }
};

TEST_F(Compilation, BaseModelAndBuiltInDocument) {
  auto model = (resources / "templates" / "modele_ZR.tex").native();
  json r = compile(three_questions(), {{"templatePath", model}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  const fs::path pdf = month("pdf") / "ZR_15_03_2025_5A.pdf";
  EXPECT_EQ(r["pdfPath"], pdf.native());
  EXPECT_EQ(r["texPath"], (month("tex") / "ZR_15_03_2025_5A.tex").native());
  EXPECT_EQ(pages(pdf), 5);  // questions, answers, one solution page per question
  EXPECT_FALSE(fs::exists(month("tex") / "ZR_15_03_2025_5A.pdf"));  // the built PDF moved to the PDF folder
  EXPECT_EQ(r.size(), 9u);  // the eight keys, then latexErrors
  EXPECT_EQ(r["latexErrors"], json::array());

  // The built-in document (with its gcd call rewritten) on the next number, without compression.
  json b = compile(three_questions(), {{"compressPdf", false}});
  ASSERT_TRUE(b["success"].get<bool>()) << b.dump(2);
  EXPECT_EQ(b["pdfPath"], (month("pdf") / "ZR2_15_03_2025_5A.pdf").native());
  EXPECT_EQ(pages(month("pdf") / "ZR2_15_03_2025_5A.pdf"), 1);
  EXPECT_NE(vz::test::read_file(month("tex") / "ZR2_15_03_2025_5A.tex").find("\\gcdcalc{12}{18}"), std::string::npos);
}

// The page's command draws page 1 with the compile, from LuaLaTeX's PDF before the compression, and
// answers with it: the picture of the first page, where the screen's later drawings go.
TEST_F(Compilation, TheCommandAnswersWithPageOneDrawn) {
  json r = compile(three_questions(), {{"templatePath", (resources / "templates" / "modele_ZR.tex").native()}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  const fs::path png = month("pdf") / "ZR_15_03_2025_5A_page_1.png";
  EXPECT_EQ(r["pageImages"], json::array({png.native()}));
  const std::string bytes = vz::test::read_file(png);
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  // The size of the PDF's first page at the screens' resolution.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file((month("pdf") / "ZR_15_03_2025_5A.pdf").native()));
  ASSERT_TRUE(doc);
  std::unique_ptr<poppler::page> first(doc->create_page(0));
  const auto box = first->page_rect();
  using vz::compilation::page_pixels, vz::compilation::kDefaultDpi;
  EXPECT_EQ(be32(16), static_cast<std::uint32_t>(page_pixels(kDefaultDpi, static_cast<float>(box.width()))));
  EXPECT_EQ(be32(20), static_cast<std::uint32_t>(page_pixels(kDefaultDpi, static_cast<float>(box.height()))));
}

// Page 1 drawn to the width the screen shows it at answers the compile at once; what the series
// keeps as its preview is page 1 at the size of its pages, whether or not the screen asks for the
// other pages afterwards (a teacher who leaves the screen at once).
TEST_F(Compilation, APageOneDrawnNarrowForTheScreenLeavesTheSeriesAFullSizePreview) {
  json r = compile(three_questions(), {{"firstPageWidth", 300}, {"compressPdf", false}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  const fs::path png = month("pdf") / "ZR_15_03_2025_5A_page_1.png";
  ASSERT_EQ(r["pageImages"], json::array({png.native()}));
  const auto width = [](const fs::path& file) {
    const std::string bytes = vz::test::read_file(file);
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return std::uint32_t{0};
    std::uint32_t w = 0;
    for (int k = 16; k < 20; ++k) w = (w << 8) | std::uint8_t(bytes[static_cast<std::size_t>(k)]);
    return w;
  };
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file((month("pdf") / "ZR_15_03_2025_5A.pdf").native()));
  ASSERT_TRUE(doc);
  std::unique_ptr<poppler::page> first(doc->create_page(0));
  const auto full = static_cast<std::uint32_t>(
      vz::compilation::page_pixels(vz::compilation::kDefaultDpi, static_cast<float>(first->page_rect().width())));
  ASSERT_EQ(full, 1240u);  // an A4 page at the screens' resolution
  std::uint32_t previewed = 0;
  EXPECT_TRUE(vz::test::eventually(
      [&] {
        auto preview = vz::questions::get_series_preview("5A", "15_03_2025", dir.path().native(), std::nullopt);
        if (!preview || preview->images.size() != 1) return false;
        previewed = width(preview->images.front());
        return previewed == full;
      },
      std::chrono::seconds(30)))
      << "the preview's page 1 stays " << previewed << " pixels wide";
}

// A page 1 that would draw for days (box resources nested ten deep, each drawing the one below ten
// times) leaves the compile a success with its PDF; the answer says why it holds no page image.
TEST_F(Compilation, APageOneTooHeavyToDrawIsNamedInTheAnswer) {
  const std::string save = "\\saveboxresource0 \\edef\\zrbox{\\the\\lastsavedboxresourceindex}";
  std::string heavy = "\\setbox0=\\hbox{x}" + save;
  std::string ten;
  for (int k = 0; k < 10; ++k) ten += "\\rlap{\\useboxresource\\zrbox}";
  for (int level = 0; level < 10; ++level) heavy += "\\setbox0=\\hbox{" + ten + "x}" + save;
  heavy += "\\useboxresource\\zrbox";
  json set = three_questions();
  set["questions"][0]["enonce"] = heavy;
  json r = compile(set, {{"compressPdf", false}});  // Ghostscript on such a page takes its whole time-out
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  EXPECT_TRUE(fs::exists(month("pdf") / "ZR_15_03_2025_5A.pdf"));
  EXPECT_EQ(r["pageImages"], json::array());
  EXPECT_EQ(r["errors"], json::array({"Page 1 non dessinée : Erreur rendu page 1 : le dessin de la page dépasse 15 s, "
                                      "la page est refusée (document trop complexe)"}))
      << r.dump(2);
}

// A statement reads the pictures of the settings' image folders, its own series' files and the files
// beside its model, but no other file of the workspace (a class list kept beside it).
TEST_F(Compilation, AStatementReadsItsImagesButNotTheRestOfTheWorkspace) {
  if (vz::util::landlock_abi() == 0) GTEST_SKIP() << "Landlock is not available on this kernel";
  const fs::path ws = dir / "Documents";
  vz::test::write_file(ws / "config" / "settings-paths.json", R"({"zr_image_paths": ["images"]})");
  vz::test::write_file(ws / "images" / "legende.txt", "IMAGELISIBLE");
  vz::test::write_file(ws / "Notes" / "eleves.csv", "ELEVESECRET");
  const fs::path downloads = dir / "Telechargements";
  fs::create_directories(downloads);
  fs::copy_file(resources / "templates" / "modele_ZR.tex", downloads / "modele_ZR.tex");
  vz::test::write_file(downloads / "voisin.txt", "VOISINSECRET");
  vz::shared::set_active_root(ws);
  struct Restore {
    ~Restore() { vz::shared::reset_active_root_for_tests(); }
  } restore;
  auto reader = [](const fs::path& p) {
    return "\\directlua{local f = io.open('" + p.native() + "') tex.print(f and f:read('a') or 'ILLISIBLE')}";
  };
  json set = three_questions();
  set["questions"][0]["enonce"] = "Lu : " + reader(ws / "images" / "legende.txt");
  set["questions"][1]["enonce"] = "Lu : " + reader(ws / "Notes" / "eleves.csv");
  set["questions"][2]["enonce"] = "Lu : " + reader(downloads / "voisin.txt");
  json r = compile(set, {{"templatePath", (downloads / "modele_ZR.tex").native()}, {"overrideFilename", "lecture"}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  const std::string text = pdf_text(month("pdf") / "lecture.pdf");
  EXPECT_NE(text.find("IMAGELISIBLE"), std::string::npos) << text;
  EXPECT_EQ(text.find("ELEVESECRET"), std::string::npos) << text;
  // The model's own folder is the model's, wherever it lies: what lies beside it is read.
  EXPECT_NE(text.find("VOISINSECRET"), std::string::npos) << text;
}

// The cache folder of the machine's user, kept while a test fakes HOME (the shared font cache stays warm).
std::string machine_cache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* h = std::getenv("HOME");
  return std::string(h ? h : "/tmp") + "/.cache";
}

// The number of pictures a PDF draws (pdfimages -list: two header lines, then one per picture).
int pictures_in(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdfimages", .args = {"-list", pdf.native()}});
  if (!r || !r->success()) return -1;
  int lines = 0;
  for (char c : r->stdout_text) lines += c == '\n';
  return lines - 2;
}

// A picture path is read as the one regular file it names: the home folder, "/" or another folder
// named as a picture (by a remote client) opens nothing to the statements, and a picture file is still drawn.
TEST_F(Compilation, APicturePathOpensOnlyTheFileItNames) {
  if (vz::util::landlock_abi() == 0) GTEST_SKIP() << "Landlock is not available on this kernel";
  // A home folder of its own: the generated base (`dir`) must not hold it, since no folder that holds
  // the home folder receives the program's files.
  vz::test::TempDir home_dir;
  const fs::path home = home_dir.path() / "home";
  vz::test::ScopedEnv keep_cache("XDG_CACHE_HOME", machine_cache());
  vz::test::ScopedEnv fake_home("HOME", home.native());
  vz::test::write_file(home / "secret.txt", "MOTSECRETXYZ");
  vz::test::write_file(home / "Documents" / "Notes" / "eleves.csv", "ELEVESECRET");
  const fs::path ws = home / "Documents" / "zr";
  vz::test::write_file(ws / "config" / "settings-paths.json", R"({"zr_image_paths": []})");
  const fs::path picture = home / "Images" / "eclair.png";
  fs::create_directories(picture.parent_path());
  fs::copy_file(resources / "images" / "Fonctionnelles" / "sticker_eclair.png", picture);
  vz::shared::set_active_root(ws);
  struct Restore {
    ~Restore() { vz::shared::reset_active_root_for_tests(); }
  } restore;
  auto reader = [](const fs::path& p) {
    return "Lu : \\directlua{local f = io.open('" + p.native() + "', 'rb') tex.print(f and f:read('a') or 'ILLISIBLE')}";
  };
  struct Row {
    const char* name;
    json paths;
    int pictures;
  };
  const std::vector<Row> rows = {
      {"home folder", {{"imagePath", home.native()}, {"imageCalculatricePath", home.native()}}, 0},
      {"root", {{"stickerPath", "/"}}, 0},
      {"a folder", {{"imagePath", (home / "Documents").native()}, {"stickerPath", (home / "Documents" / "Notes").native()}}, 0},
      {"a file", {{"stickerPath", picture.native()}}, 1},
  };
  int n = 0;
  int without = -1;  // the pictures of the model alone
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    json set = three_questions();
    set["questions"][0]["enonce"] = reader(home / "secret.txt");
    set["questions"][1]["enonce"] = reader(home / "Documents" / "Notes" / "eleves.csv");
    set["questions"][2]["enonce"] = row.pictures > 0 ? "Eclair : \\includegraphics[width=1cm]{\\stickerEclair}" : "Sans image";
    const std::string name = "images" + std::to_string(++n);
    json extra = {{"templatePath", (resources / "templates" / "modele_ZR.tex").native()}, {"overrideFilename", name},
                  {"compressPdf", false}};
    extra.update(row.paths);
    json r = compile(set, extra);
    const fs::path pdf = month("pdf") / (name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << r.dump(2);
    const std::string text = pdf_text(pdf);
    EXPECT_EQ(text.find("MOTSECRETXYZ"), std::string::npos) << text;
    EXPECT_EQ(text.find("ELEVESECRET"), std::string::npos) << text;
    EXPECT_NE(text.find("ILLISIBLE"), std::string::npos) << text;
    // The model draws its own pictures; the named picture file comes on top of them.
    if (without < 0) without = pictures_in(pdf);
    if (row.pictures > 0) EXPECT_GT(pictures_in(pdf), without) << r.dump(2);
    else EXPECT_EQ(pictures_in(pdf), without) << r.dump(2);
  }
}

// A teacher's own model reads the files beside it (a header it inputs, its logo), in the workspace's
// models folder and outside the workspace alike; the same model kept in the home folder itself does
// not, and the compile names the file it was refused in French.
TEST_F(Compilation, AnOwnModelReadsTheFilesBesideIt) {
  if (vz::util::landlock_abi() == 0) GTEST_SKIP() << "Landlock is not available on this kernel";
  // A home folder of its own: the generated base (`dir`) must not hold it, since no folder that holds
  // the home folder receives the program's files.
  vz::test::TempDir home_dir;
  const fs::path home = home_dir.path() / "home";
  vz::test::ScopedEnv keep_cache("XDG_CACHE_HOME", machine_cache());
  vz::test::ScopedEnv fake_home("HOME", home.native());
  const fs::path ws = home / "Documents" / "zr";
  vz::test::write_file(ws / "config" / "settings-paths.json", R"({"zr_image_paths": ["images"]})");
  std::string model = vz::test::read_file(resources / "templates" / "modele_ZR.tex");
  auto own_model = [&](const fs::path& folder) {
    std::string text = model;
    const std::string at = "\n\\begin{document}";  // the line, not the comment that names it
    text.replace(text.find(at), at.size(),
                 at + "\n\\input{" + (folder / "entete.tex").native() + "}\n\\includegraphics[width=1cm]{" +
                     (folder / "logo.png").native() + "}\n");
    vz::test::write_file(folder / "entete.tex", "ENTETEDUPROF");
    fs::copy_file(resources / "images" / "Fonctionnelles" / "sticker_eclair.png", folder / "logo.png");
    vz::test::write_file(folder / "mon_modele.tex", text);
    return (folder / "mon_modele.tex").native();
  };
  const std::string mine = own_model(ws / "resources" / "templates");
  const std::string downloaded = own_model(home / "Downloads");
  const std::string at_home = own_model(home);
  vz::shared::set_active_root(ws);
  struct Restore {
    ~Restore() { vz::shared::reset_active_root_for_tests(); }
  } restore;

  json r = compile(three_questions(), {{"templatePath", mine}, {"overrideFilename", "propre"}, {"compressPdf", false}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  EXPECT_NE(pdf_text(month("pdf") / "propre.pdf").find("ENTETEDUPROF"), std::string::npos);
  EXPECT_GE(pictures_in(month("pdf") / "propre.pdf"), 1);

  json elsewhere = compile(three_questions(), {{"templatePath", downloaded}, {"overrideFilename", "ailleurs"},
                                               {"compressPdf", false}});
  ASSERT_TRUE(elsewhere["success"].get<bool>()) << elsewhere.dump(2);
  EXPECT_NE(pdf_text(month("pdf") / "ailleurs.pdf").find("ENTETEDUPROF"), std::string::npos);

  json refused = compile(three_questions(), {{"templatePath", at_home}, {"overrideFilename", "maison"}});
  EXPECT_FALSE(refused["success"].get<bool>()) << refused.dump(2);
  const std::string named = "Lecture refusée : " + (home / "entete.tex").native() +
                            " n'est pas lisible par la compilation";
  const bool said = std::any_of(refused["errors"].begin(), refused["errors"].end(),
                                [&](const json& line) { return line.get<std::string>().starts_with(named); });
  EXPECT_TRUE(said) << refused.dump(2);
  ASSERT_FALSE(refused["parsedErrors"].empty()) << refused.dump(2);
  EXPECT_TRUE(refused["parsedErrors"][0]["message"].get<std::string>().starts_with(named)) << refused.dump(2);
}

// A failed compile leaves no earlier PDF of the series (another layout's) in its folder.
TEST_F(Compilation, StatementWithAnErrorFails) {
  json earlier = compile(three_questions(), {{"overrideFilename", "serie_erreur"}});
  ASSERT_TRUE(earlier["success"].get<bool>()) << earlier.dump(2);
  ASSERT_TRUE(fs::exists(month("pdf") / "serie_erreur.pdf"));
  json set = three_questions();
  set["questions"][1]["enonce"] = "Calculer \\input{fichier-qui-n-existe-pas}";
  json r = compile(set, {{"templatePath", (resources / "templates" / "modele_ZR.tex").native()},
                         {"overrideFilename", "serie_erreur"}});
  EXPECT_FALSE(r["success"].get<bool>());
  EXPECT_TRUE(r["pdfPath"].is_null());
  EXPECT_TRUE(r["log"].is_string());
  EXPECT_FALSE(r["errors"].empty());
  ASSERT_FALSE(r["parsedErrors"].empty()) << r.dump(2);
  const json& first = r["parsedErrors"][0];
  EXPECT_EQ(first["errorType"], "error");
  EXPECT_NE(first["message"].get<std::string>().find("fichier-qui-n-existe-pas"), std::string::npos) << first.dump();
  // A diagnostic names the source line where TeX stopped: the end of the box holding the statement.
  auto tex = vz::test::read_file(month("tex") / "serie_erreur.tex");
  auto line = 1 + std::count(tex.begin(), tex.begin() + tex.find("\\input{fichier"), '\n');
  bool named = false;
  for (const auto& d : r["parsedErrors"]) named = named || (d["line"].is_number() && d["line"].get<long>() >= line && d["line"].get<long>() <= line + 1);
  EXPECT_TRUE(named) << "line " << line << ": " << r["parsedErrors"].dump(2);
  EXPECT_FALSE(fs::exists(month("pdf") / "serie_erreur.pdf"));
}

json numbered_questions(int n) {
  json list = json::array();
  for (int k = 1; k <= n; ++k)
    list.push_back({{"theme", "Theme_" + std::to_string(k)},
                    {"enonce", "Enonce numero " + std::to_string(k) + " : $\\dfrac{" + std::to_string(k) + "}{7}$ fin."},
                    {"reponse", "Rep" + std::to_string(k)},
                    {"details", "Detail numero " + std::to_string(k) + " fin."},
                    {"prompt", ""}});
  return {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", list}};
}

TEST_F(Compilation, BuiltInDocumentShowsEveryQuestion) {
  for (int n : {5, 20}) {
    const std::string stem = "serie_" + std::to_string(n);
    // An unreadable model: the built-in document, and the user is told.
    const std::string absent = (dir / "absent-model.tex").native();
    json r = compile(numbered_questions(n), {{"overrideFilename", stem}, {"compressPdf", false}, {"templatePath", absent}});
    ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
    EXPECT_EQ(r["errors"][0], "Modèle illisible, document par défaut utilisé : " + absent) << r["errors"].dump();
    EXPECT_EQ(r["latexErrors"], json::array());
    const std::string text = pdf_text(month("pdf") / (stem + ".pdf"));
    // The default layout's answer box is titled in French with its accent.
    EXPECT_NE(text.find("Réponse"), std::string::npos) << text;
    EXPECT_EQ(text.find("Reponse"), std::string::npos) << text;
    for (int k = 1; k <= n; ++k) {
      EXPECT_NE(text.find("Enonce numero " + std::to_string(k) + " :"), std::string::npos) << n << " / " << k;
      EXPECT_NE(text.find("Detail numero " + std::to_string(k) + " fin."), std::string::npos) << n << " / " << k;
      EXPECT_NE(text.find("Question " + std::to_string(k) + " - Theme_" + std::to_string(k)), std::string::npos) << k;
    }
  }
}

TEST_F(Compilation, LatexErrorsOfACompletePdfComeFirstAndPointAtTheQuestion) {
  // In the built-in document: the error line is the statement's own line.
  json set = numbered_questions(5);
  set["questions"][3]["enonce"] = "Calculer \\zrinconnu{} fin.";
  json r = compile(set, {{"overrideFilename", "avec_erreur"}, {"compressPdf", false}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  ASSERT_TRUE(r["pdfPath"].is_string());
  ASSERT_GE(r["errors"].size(), 2u) << r.dump(2);
  EXPECT_EQ(r["errors"][0], "! Undefined control sequence. (commande \\zrinconnu, question 4, énoncé)");
  EXPECT_TRUE(r["errors"][1].get<std::string>().starts_with("l.")) << r["errors"].dump();
  EXPECT_NE(r["errors"][1].get<std::string>().find("\\zrinconnu"), std::string::npos) << r["errors"].dump();
  ASSERT_EQ(r["latexErrors"].size(), 1u) << r.dump(2);
  EXPECT_EQ(r["latexErrors"][0]["question"], 4) << r["latexErrors"].dump();
  EXPECT_EQ(r["latexErrors"][0]["field"], "enonce");
  EXPECT_EQ(r["latexErrors"][0]["message"], "Undefined control sequence.");
  EXPECT_EQ(r["latexErrors"][0]["macro"], "\\zrinconnu");
  EXPECT_EQ(r.size(), 9u);
  EXPECT_TRUE(pdf_text(month("pdf") / "avec_erreur.pdf").find("Enonce numero 5") != std::string::npos);

  // In a model, a box's body is a macro argument: TeX stops at the box's closing brace.
  set = numbered_questions(5);
  set["questions"][1]["details"] = "Detail \\zrautreinconnu{} fin.";
  json m = compile(set, {{"overrideFilename", "modele_erreur"}, {"compressPdf", false},
                         {"templatePath", (resources / "templates" / "modele_questionnaire_5.tex").native()}});
  ASSERT_TRUE(m["success"].get<bool>()) << m.dump(2);
  ASSERT_FALSE(m["latexErrors"].empty()) << m.dump(2);
  EXPECT_EQ(m["latexErrors"][0]["question"], 2) << m["latexErrors"].dump(2) << m["log"];
  EXPECT_EQ(m["latexErrors"][0]["field"], "details");
  EXPECT_EQ(m["errors"][0], "! Undefined control sequence. (commande \\zrautreinconnu, question 2, détails)");
}

// Search, copy and screen readers read the PDF's text layer: the euro sign, the apostrophe and the
// "fi" ligatures come back from a compressed PDF as from an uncompressed one.
TEST_F(Compilation, TextLayerKeepsEuroApostropheAndLigatures) {
  json set = {{"classe", "5A"},
              {"date", "15_03_2025"},
              {"questions", json::array({question(1, "Un œuf coûte 5 € l'unité, c'est difficile : affiche finale."),
                                         question(2, "Deux.")})}};
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "uncompressed");
    const std::string stem = compress ? "texte_compresse" : "texte_brut";
    json r = compile(set, {{"overrideFilename", stem}, {"compressPdf", compress},
                           {"templatePath", (resources / "templates" / "modele_questionnaire_3.tex").native()}});
    ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
    const std::string text = pdf_text(month("pdf") / (stem + ".pdf"));
    EXPECT_NE(text.find("5 € l’unité, c’est difficile : affiche finale."), std::string::npos) << text;
    EXPECT_NE(text.find("œuf"), std::string::npos) << text;
  }
}

// Every layout's shipped 5-question model with a 5-question series, as the generator sends it.
TEST_F(Compilation, EveryLayoutCompilesAFiveQuestionSeries) {
  const bool have_gs = vz::latex::find_ghostscript(std::nullopt).has_value();
  for (vz::latex::ModelKind kind : vz::latex::generated_model_kinds()) {
    const std::string name = vz::latex::shipped_model_file_name(kind, 5);
    const std::string stem = "serie_" + std::string(vz::latex::model_kind_name(kind));
    json r = compile(numbered_questions(5), {{"overrideFilename", stem}, {"timerSeconds", 5},
                                             {"templatePath", (resources / "templates" / name).native()}});
    ASSERT_TRUE(r["success"].get<bool>()) << name << r.dump(2);
    EXPECT_EQ(r["latexErrors"], json::array()) << name << r["latexErrors"].dump(2);
    const fs::path pdf = month("pdf") / (stem + ".pdf");
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.native()));
    ASSERT_TRUE(doc) << name;
    switch (kind) {
      case vz::latex::ModelKind::Revelation:  // the empty page, a page per revealed answer, a page per solution
      case vz::latex::ModelKind::Partage:     // a page per question, the answers, a page per solution
        EXPECT_EQ(doc->pages(), 11) << name;
        break;
      case vz::latex::ModelKind::Diaporama: {  // 5 timer pages per question, the answers, the solutions
        EXPECT_EQ(doc->pages(), 5 * 5 + 1 + 5) << name;
        // The final PDF went through compression: the slides still advance on their own, in full screen.
        std::unique_ptr<poppler::page> first(doc->create_page(0));
        ASSERT_TRUE(first);
        EXPECT_DOUBLE_EQ(first->duration(), 1.0) << "gs present: " << have_gs;
        EXPECT_EQ(doc->page_mode(), poppler::document::fullscreen);
        break;
      }
      case vz::latex::ModelKind::Flashcards:  // one front and one back
        EXPECT_EQ(doc->pages(), 2) << name;
        break;
      case vz::latex::ModelKind::Questionnaire:
      case vz::latex::ModelKind::QuestionnaireEnum:  // questions, answers, solutions
        EXPECT_GE(doc->pages(), 3) << name;
        EXPECT_LE(doc->pages(), 5) << name;
        break;
    }
    const std::string text = pdf_text(pdf);
    // Whatever the layout prints of its own reads its accents.
    EXPECT_EQ(text.find("Reponse"), std::string::npos) << name << "\n" << text;
    if (kind != vz::latex::ModelKind::Revelation) EXPECT_NE(text.find("Réponse"), std::string::npos) << name << "\n" << text;
    for (int k = 1; k <= 5; ++k) {
      EXPECT_NE(text.find("Enonce numero " + std::to_string(k) + " :"), std::string::npos) << name << " " << k;
      EXPECT_NE(text.find("Rep" + std::to_string(k)), std::string::npos) << name << " " << k;
      if (kind != vz::latex::ModelKind::Flashcards) {
        EXPECT_NE(text.find("Detail numero " + std::to_string(k)), std::string::npos) << name << " " << k;
      }
    }
  }
}

TEST_F(Compilation, WebSocketMethodSendsTheActionEvents) {
  std::mutex m;
  std::vector<std::string> events;
  app->listen("ws-broadcast", [&](const std::string&, const json& payload) {
    std::lock_guard lock(m);
    events.push_back(payload.value("event", ""));
  });
  auto run = [&](json question_set) {
    std::promise<vz::dispatch::Outcome> p;
    auto f = p.get_future();
    json args = {{"question_set", std::move(question_set)}, {"generated_base", dir.path().native()}, {"lualatex_path", ""},
                 {"template_path", (resources / "templates" / "modele_ZR.tex").native()},
                 {"override_filename", "choisi_par_le_client"}};
    vz::dispatch::route_command(registry(), "compile_question_set", args, *app, [&p](vz::dispatch::Outcome o) { p.set_value(std::move(o)); });
    return f.get();
  };
  auto ok = run(three_questions());
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_TRUE((*ok)["success"].get<bool>());
  EXPECT_EQ(ok->begin().key(), "durationMs");  // WebSocket replies have sorted keys
  // A remote client names no file: the series gets its numbered name.
  EXPECT_EQ((*ok)["pdfPath"], (month("pdf") / "ZR_15_03_2025_5A.pdf").native());
  EXPECT_FALSE(fs::exists(month("pdf") / "choisi_par_le_client.pdf"));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(events, (std::vector<std::string>{"ai_action_start", "ai_action_complete", "compilation_complete"}));
    events.clear();
  }
  json bad = three_questions();
  bad["questions"][0]["enonce"] = "\\input{absent-zr-fichier}";
  auto failed = run(bad);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE((*failed)["success"].get<bool>());
  std::lock_guard lock(m);
  EXPECT_EQ(events, (std::vector<std::string>{"ai_action_start", "ai_action_error"}));
}

}  // namespace

// With the compression on, the answer does not wait for Ghostscript: LuaLaTeX's PDF is in place at
// once and the compressed one replaces it later, unless a later compile of the same file came first.
TEST_F(Compilation, CompressionAfterTheAnswerNeverReplacesALaterPdf) {
  if (!vz::latex::find_ghostscript(std::nullopt)) GTEST_SKIP() << "no Ghostscript";
  auto request = [&](int questions, const std::string& name, bool later) {
    vz::compilation::CompileQuestionSetRequest r;
    auto set = vz::models::read_question_set_argument(numbered_questions(questions));
    EXPECT_TRUE(set);
    r.question_set = *set;
    r.generated_base = dir.path().native();
    r.override_filename = name;
    r.compress_pdf = later;
    r.compress_later = later;
    return r;
  };
  const fs::path pdf = month("pdf") / "apres.pdf";
  // The hidden files of both folders (private copies, staged outputs).
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& folder : {month("tex"), month("pdf")})
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
  };

  auto first = vz::compilation::compile_question_set(request(2, "apres", true), resources);
  ASSERT_TRUE(first && first->success);
  EXPECT_NE(pdf_text(pdf).find("Enonce numero 2"), std::string::npos);  // a whole PDF from the answer on

  auto second = vz::compilation::compile_question_set(request(4, "apres", true), resources);
  ASSERT_TRUE(second && second->success);
  vz::latex::wait_for_deferred_compressions();
  // The same document left uncompressed, for its size.
  auto plain = vz::compilation::compile_question_set(request(4, "brut", false), resources);
  ASSERT_TRUE(plain && plain->success);
  EXPECT_LT(fs::file_size(pdf), fs::file_size(month("pdf") / "brut.pdf"));
  EXPECT_NE(pdf_text(pdf).find("Enonce numero 4"), std::string::npos);  // the later compile's PDF
  // No private copy or staged output stays beside the documents.
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(month("tex") / "apres.pdf"));
}
