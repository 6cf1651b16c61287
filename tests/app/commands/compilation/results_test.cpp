// Model listing, PDF pages to PNG on small hand-made PDFs, the viewer choices, the log finder,
// through the operations, the command adapters and the WebSocket methods.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/util/atomic_file.hpp"
#include "app/commands/compilation/models.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "app/commands/compilation/pixel_budget.hpp"
#include "app/commands/compilation/results_register.hpp"
#include "app/commands/compilation/viewer.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "core/latex/model_builder.hpp"
#include "core/util/path_check.hpp"
#include "tests/app/commands/compilation/harness.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/pdf_build.hpp"
#include "tests/support/support.hpp"


namespace vz::compilation {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Checks what happens around a compile: finding models, turning PDF pages into PNG files, choosing
// a viewer and finding a log. Most tests call the operation directly on files in a temporary
// folder; those on the Commands fixture also send requests through invoke() and route(), whose key
// names and key order differ. Failures take two forms throughout: a returned record with success
// false, or the error of an expected. The timing tests hold jobs back with promises, pipes or
// pages that never finish drawing, then look at what else was answered meanwhile.
fs::path fixture(const std::string& name) { return test::fixtures_dir() / "latex" / name; }
// The file must exist, since canonical throws otherwise. Paths reported by the operations are
// compared in this form, so a temporary folder reached through a link does not matter.
std::string canon(const fs::path& p) { return fs::canonical(p).native(); }

// Looks at `ready` until it holds, for at most `ceiling`.
template <class F>
bool wait_for_state(F ready, std::chrono::milliseconds ceiling) {
  const auto end = std::chrono::steady_clock::now() + ceiling;
  while (!ready()) {
    // The state is looked at again after each sleep and before the clock, so one reached during
    // the last sleep still counts.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Takes the harness as it is: the resource folder is "resources" in the temporary folder, empty or
// absent unless a test writes into it.
class Commands : public testing::CommandHarness {};

// ---------------------------------------------------------------------------------------------
// Model listing

TEST_F(Commands, ListsOurGeneratedModelsWithKindCapacityAndTimer) {
  const fs::path models = dir / "models";
  fs::create_directories(models);
  // The generated models are built on the preamble of the shipped model, so the listing has to
  // recognise the documents the program really makes.
  auto preamble = latex::extract_preamble(test::read_file(test::source_dir() / "resources" / "templates" / "modele_ZR.tex"));
  ASSERT_TRUE(preamble);
  // Each kind gets its own capacity, so a capacity taken from the wrong file would show. Diaporama
  // is the one kind here with a timer.
  struct Case {
    latex::ModelKind kind;
    std::size_t n;
    bool timer;
  } cases[] = {{latex::ModelKind::Revelation, 20, false}, {latex::ModelKind::Diaporama, 12, true},
               {latex::ModelKind::Partage, 7, false},     {latex::ModelKind::Questionnaire, 15, false},
               {latex::ModelKind::QuestionnaireEnum, 5, false}, {latex::ModelKind::Flashcards, 30, false}};
  for (const auto& c : cases)
    test::write_file(models / ("modele_" + std::string(latex::model_kind_name(c.kind)) + ".tex"),
                     *latex::build_model_document(c.kind, *preamble, c.n, 20, std::nullopt));
  fs::copy_file(test::source_dir() / "resources" / "templates" / "modele_ZR.tex", models / "modele_ZR.tex");
  // The only slot is number 4 and the expected capacity is 4: the highest slot number counts, not
  // how many slots there are.
  test::write_file(models / "Evaluation_6eme.tex", "%question4");
  test::write_file(models / "LumidexPoints_bareme.tex", "%question1");  // skipped prefix, any case
  test::write_file(models / "Majuscules.TEX", "%question1");            // not a .tex extension
  test::write_file(models / "illisible.tex", "%question5 \xff\xfe");    // not text: an empty text

  auto list = list_latex_templates(models.native(), dir / "resources");
  std::map<std::string, LatexModelEntry> by_name;
  for (const auto& e : list) by_name[e.name] = e;
  // Equal sizes prove that no name was listed twice, which the map alone would hide.
  ASSERT_EQ(by_name.size(), list.size());
  for (const auto& c : cases) {
    const std::string name = "modele_" + std::string(latex::model_kind_name(c.kind));
    ASSERT_TRUE(by_name.contains(name)) << name;
    const auto& e = by_name[name];
    EXPECT_EQ(e.kind, latex::model_kind_name(c.kind));
    EXPECT_EQ(e.capacity, c.n);
    EXPECT_EQ(e.has_timer, c.timer);
    EXPECT_EQ(e.template_type, "zr");
    EXPECT_EQ(e.path, (models / (name + ".tex")).native());
  }
  // A hand-written model without the marks of a generated one is of kind "classic"; its capacity
  // of 3 comes from its slots.
  EXPECT_EQ(by_name["modele_ZR"], (LatexModelEntry{"modele_ZR", (models / "modele_ZR.tex").native(), "zr", 3, false, "classic"}));
  EXPECT_EQ(by_name["Evaluation_6eme"].template_type, "eval");
  EXPECT_EQ(by_name["Evaluation_6eme"].capacity, 4u);
  EXPECT_EQ(by_name["illisible"].capacity, 0u);
  EXPECT_FALSE(by_name.contains("LumidexPoints_bareme"));
  EXPECT_FALSE(by_name.contains("Majuscules"));

  // The command answers in field order, the WebSocket method in byte order.
  auto a = invoke("list_latex_templates", {{"folder", models.native()}});
  ASSERT_TRUE(a.ok) << a.text();
  ASSERT_EQ(a.value.size(), list.size());
  // The nine characters {"name":" show which key comes first; comparing parsed values would not
  // notice a changed order.
  EXPECT_EQ(a.value[0].dump().substr(0, 9), "{\"name\":\"");
  auto w = route("list_latex_templates", {{"folder", models.native()}});
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ((*w)[0].begin().key(), "capacity");
}

TEST_F(Commands, ListingFallsBackOnTheDefaultPlacesAndKeepsTheFirstOfEachName) {
  const fs::path resources = dir / "resources";
  test::write_file(resources / "templates" / "modele_ZR.tex", "%question3");
  test::write_file(resources / "modele_diaporama.tex", "\\def\\ZRtimerSeconds{20}%question9");
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  test::write_file(empty / "notes.txt", "");
  // Five ways to end up with the default places: no folder, a folder without models, a missing
  // one, a path with "..", and an empty text.
  const std::vector<std::optional<std::string>> folders = {std::nullopt, empty.native(), (dir / "missing").native(),
                                                           (empty / ".." / "empty").native(), std::string()};
  for (const auto& folder : folders) {
    auto list = list_latex_templates(folder, resources);
    std::map<std::string, LatexModelEntry> by_name;
    // emplace keeps the first entry of a name, in line with the rule that the first place wins.
    for (const auto& e : list) by_name.emplace(e.name, e);
    ASSERT_TRUE(by_name.contains("modele_ZR")) << folder.value_or("(none)");
    EXPECT_EQ(by_name["modele_ZR"].path, (resources / "templates" / "modele_ZR.tex").native());
    EXPECT_EQ(by_name["modele_diaporama"].capacity, 9u);
    EXPECT_TRUE(by_name["modele_diaporama"].has_timer);
  }
  // The same name in two places: the place scanned first wins.
  std::vector<LatexModelEntry> list;
  test::write_file(dir / "second" / "modele_ZR.tex", "%question7");
  // Both scans add to the same list. The second finds modele_ZR already there and leaves it, so
  // the capacity stays 3 and does not become 7.
  scan_model_folder(resources / "templates", list);
  scan_model_folder(dir / "second", list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].capacity, 3u);

  // The order matters, since the first place holding a name wins: the resource folder and its
  // templates, the working folder, its parent, the root, then the application's resources.
  // "/w/app" therefore gives an entry under /w/app and one under /w.
  auto places = default_model_places("/res", fs::path("/w/app"), "/root/.zrgen", fs::path("/appres"));
  EXPECT_EQ(places, (std::vector<fs::path>{"/res", "/res/templates", "/w/app/.zrgen/resources/templates",
                                           "/w/.zrgen/resources/templates", "/root/.zrgen/resources/templates",
                                           "/appres/.zrgen/resources/templates", "/appres/resources/templates",
                                           "/root/.zrgen/templates"}));
  // An empty resource folder and the two absent paths add no entries; what remains is one place
  // relative to the working folder and the two under the root.
  EXPECT_EQ(default_model_places("", std::nullopt, "/r", std::nullopt),
            (std::vector<fs::path>{".zrgen/resources/templates", "/r/resources/templates", "/r/templates"}));
}

// ---------------------------------------------------------------------------------------------
// PDF pages to PNG

struct Png {
  // Both stay 0 when the file cannot be read, so a size comparison fails instead of passing by
  // chance.
  int width = 0, height = 0;
  // Starts as true, so an unreadable image also fails the tests that expect something drawn.
  bool blank = true;  // every pixel white
};

// Decodes the whole file through libpng's simplified interface. The header is read first, and the
// sizes are copied only after the pixels were decoded, so a damaged file gives the same empty
// result as a missing one.
Png read_png(const std::string& path) {
  png_image img{};
  // libpng refuses the structure when its version is not set before the first call.
  img.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  // The format has to be chosen before PNG_IMAGE_SIZE, which works out the buffer length from it:
  // three bytes per pixel here.
  img.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.blank = std::all_of(px.begin(), px.end(), [](unsigned char c) { return c == 255; });
  return out;
}

// Pixels are dpi times points divided by 72, cut and not rounded: 150 x 595 / 72 = 1239.58 gives
// 1239. A product too large for the type stops at 2147483647, and a size that is not a number
// gives 0.
TEST(PdfPixels, SizesAreTruncatedFloatProducts) {
  struct Case {
    std::uint32_t dpi;
    float points;
    std::int32_t pixels;
  } cases[] = {{150, 595, 1239},  {150, 842, 1754},        {72, 595, 595},
               {72, 842, 842},    {0, 842, 0},             {300, 0.1f, 0},
               {4294967295u, 842, 2147483647}, {150, std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(page_pixels(c.dpi, c.points), c.pixels) << c.dpi << " " << c.points;
}

TEST(PdfPages, EveryPageDrawnAtItsSizeOnWhite) {
  test::TempDir dir;
  // The name has two dots on purpose: only the last extension is dropped, so the images are called
  // "chapitre.final_page_1.png" and so on.
  fs::copy_file(fixture("three-pages.pdf"), dir / "chapitre.final.pdf");
  const fs::path out = dir / "png" / "deep";
  // One thread and three must give the same list in page order. The second round also writes over
  // the images of the first.
  for (unsigned threads : {1u, 3u}) {
    auto r = convert_pdf_to_png((dir / "chapitre.final.pdf").native(), out.native(), std::nullopt, {threads});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->page_count, 3u);
    EXPECT_EQ(r->tool_used, std::string(kPdfToolName));
    EXPECT_FALSE(r->error);
    // The last page is 200 x 100 points: 200 x 150 / 72 = 416.67 and 208.33, cut to 416 and 208.
    const std::vector<std::pair<int, int>> sizes = {{1239, 1754}, {1754, 1239}, {416, 208}};  // A4, A4 turned, 200 x 100
    ASSERT_EQ(r->images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r->images[i], canon(out / ("chapitre.final_page_" + std::to_string(i + 1) + ".png")));
      Png png = read_png(r->images[i]);
      EXPECT_EQ(std::make_pair(png.width, png.height), sizes[i]) << i;
      EXPECT_FALSE(png.blank) << i;
    }
  }
  // Beside the PDF when no folder is given; 72 dpi gives one pixel per point.
  auto beside = convert_pdf_to_png((dir / "chapitre.final.pdf").native(), std::nullopt, 72u);
  ASSERT_TRUE(beside.has_value()) << beside.error();
  EXPECT_EQ(read_png(canon(dir / "chapitre.final_page_1.png")).width, 595);
  // Nothing half-written stays behind.
  for (const auto& e : fs::directory_iterator(out)) EXPECT_EQ(e.path().extension(), ".png") << e.path();
}

TEST(PdfPages, PagesOfAnEarlierLongerVersionAreRemoved) {
  test::TempDir dir;
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  // Leaves serie_page_1.png to serie_page_3.png beside the PDF, the old pages that the second
  // conversion has to remove. The low resolution only keeps the test quick.
  auto first = convert_pdf_to_png((dir / "serie.pdf").native(), std::nullopt, 20u, {1});
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->page_count, 3u);
  // Files that are not pages of this PDF stay.
  for (const char* other : {"autre_page_2.png", "serie_page_x.png", "serie_page_07.png", "serie_page_9.txt"})
    test::write_file(dir / other, "x");
  // The same PDF, now shorter (here without pages): none of the old pages may show up beside it.
  fs::copy_file(fixture("no-pages.pdf"), dir / "serie.pdf", fs::copy_options::overwrite_existing);
  auto second = convert_pdf_to_png((dir / "serie.pdf").native(), std::nullopt, 20u, {1});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->page_count, 0u);
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(fs::exists(dir / ("serie_page_" + std::to_string(n) + ".png"))) << n;
  // Each name misses the pattern in one way: another stem, a page that is not a number, a number
  // with a leading zero, another extension.
  for (const char* other : {"autre_page_2.png", "serie_page_x.png", "serie_page_07.png", "serie_page_9.txt"})
    EXPECT_TRUE(fs::exists(dir / other)) << other;
}

TEST(PdfPages, APageRangeDrawsOnlyItsPagesAndKeepsTheOthers) {
  test::TempDir dir;
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  const auto page = [&](int n) { return dir / ("serie_page_" + std::to_string(n) + ".png"); };
  // An end past the document is cut to the last page, so 3 to 9 draws page 3 alone. A start past
  // the end, as 4 here, is a success without images.
  struct Case {
    std::uint32_t first;
    std::optional<std::uint32_t> last;
    std::vector<int> drawn;
  } cases[] = {{1, 1u, {1}}, {2, std::nullopt, {2, 3}}, {3, 9u, {3}}, {4, std::nullopt, {}}, {2, 2u, {2}}};
  for (const auto& c : cases) {
    // All three files are rewritten with a known text before each case, so that text still being
    // there afterwards proves the page was not touched.
    for (int n = 1; n <= 3; ++n) test::write_file(page(n), "ancienne");
    auto r = convert_pdf_to_png((dir / "serie.pdf").native(), std::nullopt, 20u, {2}, {.first = c.first, .last = c.last});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->page_count, 3u) << c.first;  // the pages of the PDF, for the pages still to draw
    std::vector<std::string> expected;
    for (int n : c.drawn) expected.push_back(canon(page(n)));
    EXPECT_EQ(r->images, expected) << c.first;
    // Pages outside the range are neither drawn nor removed.
    for (int n = 1; n <= 3; ++n) {
      const bool drawn = std::find(c.drawn.begin(), c.drawn.end(), n) != c.drawn.end();
      EXPECT_EQ(test::read_file(page(n)) == "ancienne", !drawn) << c.first << " page " << n;
    }
  }
  // An impossible range is answered with a record whose success is false and whose page count is
  // 0, even though the PDF itself has three pages.
  for (auto [first, last, text] : {std::tuple{0u, std::optional<std::uint32_t>(), "Numéro de page invalide : 0"},
                                   std::tuple{3u, std::optional<std::uint32_t>(2u), "Plage de pages invalide : 3 à 2"}}) {
    auto r = convert_pdf_to_png((dir / "serie.pdf").native(), std::nullopt, 20u, {}, {.first = first, .last = last});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (PdfPagesResult{false, {}, 0, std::string(text), std::nullopt}));
  }
}

// A PDF of one empty page of `w` x `h` points.
std::string one_page_pdf(int w, int h) {
  // The references follow the position in the list, counted from 1: the catalog is object 1, the
  // page tree object 2 and the page object 3.
  return test::pdf_of_objects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                                   std::to_string(h) + "] >>"});
}

TEST(PdfPages, RefusalsErrorsAndEmptyDocuments) {
  test::TempDir dir;
  fs::copy_file(fixture("three-pages.pdf"), dir / "a.pdf");
  fs::copy_file(fixture("no-pages.pdf"), dir / "vide.pdf");
  fs::copy_file(fixture("short-page-tree.pdf"), dir / "court.pdf");
  test::write_file(dir / "pas-un-pdf.pdf", "bonjour");
  // 14400 points are 200 inches, so 150 dpi gives the 30000 pixels of the expected text. The 2400
  // dpi asked for would have given 480000, which shows that the cap is applied before the size
  // check.
  test::write_file(dir / "affiche.pdf", one_page_pdf(14400, 14400));
  const std::string a = (dir / "a.pdf").native();
  // A case fills either refusal or error, never both. The loop picks the branch by whether error
  // is empty, so a new case must keep to that.
  struct Case {
    std::string pdf;
    std::optional<std::string> out;
    std::optional<std::uint32_t> dpi;
    std::string refusal;  // a record with success false
    std::string error;    // the command fails
  } cases[] = {
      {"", std::nullopt, std::nullopt, "Chemin PDF invalide : Chemin vide", ""},
      {(dir / ".." / "a.pdf").native(), std::nullopt, std::nullopt,
       "Chemin PDF invalide : Chemin invalide : traversée de répertoire interdite", ""},
      {"manquant/../x.pdf", std::nullopt, std::nullopt,
       "Chemin PDF invalide : Chemin invalide : traversée de répertoire interdite", ""},
      {(dir / "absent.pdf").native(), std::nullopt, std::nullopt, "PDF non trouvé: " + (dir / "absent.pdf").native(), ""},
      {a, std::string(), std::nullopt, "Dossier de sortie invalide : Chemin vide", ""},
      {(dir / "pas-un-pdf.pdf").native(), std::nullopt, std::nullopt, "", "Impossible d'ouvrir le PDF: document illisible"},
      {a, std::nullopt, 0u, "", "Erreur rendu page 1: taille d'image invalide (0 x 0 pixels)"},
      // Drawn at 150 dpi at most: a page of 200 x 200 inches is still too large.
      {(dir / "affiche.pdf").native(), std::nullopt, 2400u, "", "Erreur rendu page 1: image trop grande (30000 x 30000 pixels)"},
      {"/dev/zero", std::nullopt, std::nullopt, "", "Impossible d'ouvrir le PDF: pas un fichier ordinaire"},
      // Pages 4 and 5 cannot be opened: a failure, not a shorter success.
      {(dir / "court.pdf").native(), std::nullopt, 30u, "", "Erreur rendu page 4: page illisible"},
  };
  for (const auto& c : cases) {
    auto r = convert_pdf_to_png(c.pdf, c.out, c.dpi, {2});
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.pdf;
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    // A refusal names no drawing tool and no resolution, because nothing was opened.
    EXPECT_EQ(*r, (PdfPagesResult{false, {}, 0, c.refusal, std::nullopt})) << c.pdf;
  }
  EXPECT_TRUE(fs::exists(dir / "court_page_3.png"));  // the pages before the failing one stay written

  auto empty = convert_pdf_to_png((dir / "vide.pdf").native(), std::nullopt, std::nullopt);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  // A PDF without pages is a success with no images, and unlike a refusal it does name the tool
  // and the resolution.
  EXPECT_EQ(*empty, (PdfPagesResult{true, {}, 0, std::nullopt, std::string(kPdfToolName), kDefaultDpi}));
}

// A named pipe or a device in the PDF's place is refused at once (nothing blocks in open or read),
// and the conversion after it runs as usual.
TEST(PdfPages, APipeOrADeviceIsRefusedAtOnce) {
  test::TempDir dir;
  const fs::path fifo = dir / "tube.pdf";
  // Nobody writes to this pipe, so an ordinary open for reading would wait for ever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  for (const std::string& path : {fifo.native(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // The call runs on its own thread, so the test can put a limit on it and report a conversion
    // that blocks.
    auto done = std::async(std::launch::async, [&] { return convert_pdf_to_png(path, std::nullopt, 20u); });
    ASSERT_EQ(done.wait_for(vz::test::patience(std::chrono::seconds(2))), std::future_status::ready) << "the conversion blocks";
    auto r = done.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Impossible d'ouvrir le PDF: pas un fichier ordinaire");
    // A following conversion has to work, which shows that the refused path left nothing held or
    // locked behind.
    auto next = convert_pdf_to_png((dir / "serie.pdf").native(), std::nullopt, 20u);
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(next->page_count, 3u);
  }
}

// A page that would draw for days (a 5 KB PDF whose box resources nest ten deep) is refused once its
// time budget is spent, with a French text, and nothing half-written stays.
TEST(PdfPages, APageThatDrawsTooLongIsRefused) {
  test::TempDir dir;
  fs::copy_file(fixture("nested-boxes.pdf"), dir / "boites.pdf");
  // The budget is cut to 2 s to keep the test short, and the number in the error text follows it.
  auto refused = convert_pdf_to_png((dir / "boites.pdf").native(), std::nullopt, 20u, {.threads = 1, .page_time_budget = 2s});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "Erreur rendu page 1 : le dessin de la page dépasse 2 s, la page est refusée (document trop complexe)");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(vz::util::is_temporary_name(e.path().filename().native())) << e.path();
}

// A heavy document holds back its own pages only: with four of them being drawn (each page for its
// whole budget), the pages of a clean PDF asked after them are answered while the four still draw.
TEST_F(Commands, ACleanPdfIsDrawnWhileHeavyOnesDraw) {
  using Answered = std::shared_future<dispatch::Answer>;
  // Sends the command without waiting for its answer. The promise is shared with the callback,
  // which may run after this lambda has returned, and the future is shared because the answer is
  // read several times below.
  auto ask = [&](const fs::path& pdf) {
    auto p = std::make_shared<std::promise<dispatch::Answer>>();
    Answered f = p->get_future().share();
    dispatch::Call call{"convert_pdf_to_png", dispatch::Payload{json{{"pdfPath", pdf.native()}, {"dpi", 20}}},
                        [p](dispatch::Answer a) { p->set_value(std::move(a)); }};
    EXPECT_TRUE(dispatch::invoke_handler(std::move(call), *app, registry()));
    return f;
  };
  std::vector<Answered> heavy;
  for (int k = 0; k < 4; ++k) {
    const fs::path pdf = dir / ("boites" + std::to_string(k) + ".pdf");
    // Each request gets its own copy of the file, since conversions of one and the same path run
    // in turn and only one of the four would then be drawing.
    fs::copy_file(fixture("nested-boxes.pdf"), pdf);
    heavy.push_back(ask(pdf));
  }
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  Answered clean = ask(dir / "serie.pdf");
  ASSERT_EQ(clean.wait_for(300s), std::future_status::ready);
  // Taken straight after the clean answer and before any wait for the heavy ones; a wait of 0 s
  // only asks whether an answer is there.
  std::size_t still_drawing = 0;
  for (auto& h : heavy) still_drawing += h.wait_for(0s) != std::future_status::ready;
  EXPECT_EQ(still_drawing, heavy.size()) << "the clean pages waited for heavy ones";
  ASSERT_TRUE(clean.get().ok) << clean.get().text();
  EXPECT_EQ(clean.get().value["images"].size(), 3u);
  for (auto& h : heavy) {
    ASSERT_EQ(h.wait_for(300s), std::future_status::ready);
    EXPECT_FALSE(h.get().ok);
    // No budget can be given through the command, so its usual 15 s apply here.
    EXPECT_EQ(h.get().value, "Erreur rendu page 1 : le dessin de la page dépasse 15 s, la page est refusée (document trop complexe)");
  }
}

// Among normal pages, a page that would draw for days (its forms draw the next one ten times, ten
// deep) is the one refused, with its number; the pages before it, drawn by the same drawer or by
// another, are written, and nothing half-written stays.
TEST(PdfPages, AHostilePageAmongNormalOnesIsTheOneRefused) {
  test::TempDir dir;
  const int depth = 10;
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] ";
  // Objects are numbered by position from 1: catalog 1, page tree 2, pages 3 to 6, page content 7
  // and the first form 8. The hostile page is object 5, the third page.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>", page + ">>",
                                      page + ">>", page + "/Contents 7 0 R /Resources << /XObject << /X 8 0 R >> >> >>",
                                      page + ">>"};
  // Length must be the exact size of the body, so it is computed here and not written by hand.
  const auto stream = [](const std::string& dict, const std::string& body) {
    return "<< " + dict + "/Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  };
  objects.push_back(stream("", "/X Do"));
  // Page 3 draws the first form once, that one draws the second ten times, and so on: the tenth
  // form would be drawn 10^9 times from a file of a few objects.
  std::string ten;
  for (int k = 0; k < 10; ++k) ten += "/X Do ";
  for (int k = 0; k < depth; ++k) {
    // The number the form about to be added will have. Seven objects exist at the first turn,
    // which makes it 8, and its resources point to the one after it.
    const int self = static_cast<int>(objects.size()) + 1;
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 100] ";
    // Every form but the last refers to its successor. The last one paints a rectangle and ends
    // the chain, so the references form no loop.
    objects.push_back(k + 1 < depth ? stream(form + "/Resources << /XObject << /X " + std::to_string(self + 1) + " 0 R >> >> ", ten)
                                    : stream(form, "0 0 200 100 re f"));
  }
  test::write_file(dir / "piege.pdf", test::pdf_of_objects(objects));
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    auto r = convert_pdf_to_png((dir / "piege.pdf").native(), std::nullopt, 20u, {.threads = threads, .page_time_budget = 2s});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "Erreur rendu page 3 : le dessin de la page dépasse 2 s, la page est refusée (document trop complexe)");
    // Page 4 is not checked: with two threads the other drawer may have reached it before the
    // refusal.
    for (int n : {1, 2}) EXPECT_TRUE(fs::exists(dir / ("piege_page_" + std::to_string(n) + ".png"))) << n;
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(vz::util::is_temporary_name(e.path().filename().native())) << e.path();
    // Clears the images, so the second round cannot find pages 1 and 2 left by the first. Removing
    // a file that is not there is no error.
    for (int n = 1; n <= 4; ++n) fs::remove(dir / ("piege_page_" + std::to_string(n) + ".png"));
  }
}

// One call draws at most kMaxPagesPerCall pages and says so; the pages after them are drawn by a
// call that starts there.
TEST(PdfPages, PagesPerCallAreCappedAndTheRecordSaysSo) {
  test::TempDir dir;
  const int n = static_cast<int>(kMaxPagesPerCall) + 3;
  // The second object is left empty because the page tree needs the list of its pages; it is
  // filled in once the loop has numbered them from 3.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < n; ++i) {
    kids += std::to_string(i + 3) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  test::write_file(dir / "long.pdf", test::pdf_of_objects(objects));
  // A page of 72 points at 10 dpi is 10 x 10 pixels, so two hundred of them are drawn quickly.
  auto r = convert_pdf_to_png((dir / "long.pdf").native(), std::nullopt, 10u);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->images.size(), kMaxPagesPerCall);
  // The count is that of the whole document, 203, not of the 200 images; a caller sees from it
  // that pages are left.
  EXPECT_EQ(r->page_count, static_cast<std::uint32_t>(n));
  // A success: the note has its own key, the error stays empty.
  EXPECT_FALSE(r->error);
  EXPECT_EQ(r->notices, std::vector<std::string>{"Seules les 200 premières pages sont dessinées (le PDF en compte 203)"});
  EXPECT_FALSE(fs::exists(dir / "long_page_201.png"));
  // Starting at 201 without an end leaves pages 201 to 203, fewer than the cap, so no notice is
  // given.
  auto rest = convert_pdf_to_png((dir / "long.pdf").native(), std::nullopt, 10u, {}, {.first = 201});
  ASSERT_TRUE(rest.has_value()) << rest.error();
  EXPECT_EQ(rest->images.size(), 3u);
  EXPECT_FALSE(rest->error);
  EXPECT_TRUE(rest->notices.empty());
}

// A resolution above what the screens use is drawn at 150 dpi, and the answer says so.
TEST(PdfPages, TheResolutionIsCappedAndTheAnswerSaysSo) {
  test::TempDir dir;
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  struct Case {
    std::optional<std::uint32_t> asked;
    std::uint32_t drawn;
    std::vector<std::string> notices;
  };
  // 150 is the edge: asked for exactly, it passes without a notice, while 151 is lowered and
  // noted. No resolution at all means 150, again without a notice.
  const Case cases[] = {
      {600u, 150, {"Pages dessinées à 150 dpi : 600 dpi demandés, 150 dpi au plus"}},
      {151u, 150, {"Pages dessinées à 150 dpi : 151 dpi demandés, 150 dpi au plus"}},
      {150u, 150, {}},
      {std::nullopt, 150, {}},
      {72u, 72, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.value_or(0));
    auto r = convert_pdf_to_png((dir / "serie.pdf").native(), std::nullopt, c.asked, {}, {.first = 1, .last = 1});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->dpi, c.drawn);
    EXPECT_EQ(r->notices, c.notices);
    EXPECT_FALSE(r->error);
    if (c.drawn == 150) {
      Png png = read_png(r->images.at(0));
      // The images asked at 600 and 151 dpi must have the very size of the one asked at 150.
      EXPECT_EQ(std::make_pair(png.width, png.height), std::make_pair(1239, 1754));
    }
  }
}

// Page 1 of a compile: the drawer is started before the PDF exists and waits for it; its time budget
// runs from the hand-over, not from its start (LuaLaTeX may take longer than the budget).
TEST(FirstPage, ADrawerStartedAheadDrawsPageOneOfThePdfHandedOver) {
  test::TempDir dir;
  const fs::path out = dir / "pdf";
  fs::create_directories(out);
  test::write_file(out / "serie_page_4.png", "x");  // a page of an earlier, longer version
  test::write_file(out / "serie_page_2.png", "x");  // still a page of the new one: left as it is
  // The budget is a ceiling of this machine's patience (page 1 at 150 dpi must fit in it, however busy
  // the machine); the PDF comes after more than the budget.
  const auto budget = vz::test::patience(1s);
  FirstPageDrawer first(out, "serie", budget);
  std::this_thread::sleep_for(budget + 500ms);  // the PDF is being made
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  auto images = first.draw(dir / "serie.pdf");
  ASSERT_TRUE(images) << images.error();
  ASSERT_EQ(*images, std::vector<std::string>{canon(out / "serie_page_1.png")});
  Png png = read_png(images->front());
  EXPECT_EQ(std::make_pair(png.width, png.height), std::make_pair(1239, 1754));
  EXPECT_FALSE(png.blank);
  // The new PDF has three pages, so image 4 belongs to none of them and goes, while image 2 keeps
  // its old content because only page 1 is drawn here.
  EXPECT_FALSE(fs::exists(out / "serie_page_4.png"));
  EXPECT_EQ(test::read_file(out / "serie_page_2.png"), "x");
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_FALSE(vz::util::is_temporary_name(e.path().filename().native())) << e.path();
}

// Page 1 is drawn at the width the screen shows it at: at least that many pixels across, at most
// 150 dpi, at least 72 dpi.
TEST(FirstPage, TheResolutionFillsTheWidthShown) {
  struct Case {
    float points;
    std::uint32_t shown, dpi;
  } cases[] = {
      {595.28f, 884, 107},   // A4 upright in the generator's 1400-pixel window
      {841.89f, 884, 76},    // A4 lying
      {595.28f, 1240, 150},  // the whole 150 dpi
      {595.28f, 2600, 150},  // a wider screen gets 150 dpi at most
      {595.28f, 200, 72},    // a narrow one 72 at least
      {595.28f, 0, 150},     // no width said
      {0.0f, 884, 150},      // a page without a size
  };
  for (const auto& c : cases) {
    const std::uint32_t dpi = shown_dpi(c.points, c.shown);
    EXPECT_EQ(dpi, c.dpi) << c.points << " pt shown at " << c.shown;
    // Only a value between the two limits was chosen by the width. For 595.28 points shown at 884,
    // 107 dpi gives 884 pixels and 106 only 876, so 107 is the smallest that fills it. A value
    // held at 72 or 150 need not meet either condition.
    if (c.dpi > kMinShownDpi && c.dpi < kDefaultDpi) {
      EXPECT_GE(page_pixels(dpi, c.points), static_cast<std::int32_t>(c.shown));
      EXPECT_LT(page_pixels(dpi - 1, c.points), static_cast<std::int32_t>(c.shown));
    }
  }
}

TEST(FirstPage, ADrawerToldTheWidthShownDrawsPageOneThatWide) {
  // 107 dpi for both widths: 884 pixels across on the 595-point page; the frame of 883 gets 883, the
  // pixel past it left out of the margin (a wider image would be scaled down at every painting).
  for (const std::int32_t shown : {884, 883}) {
    test::TempDir dir;
    const fs::path out = dir / "pdf";
    fs::create_directories(out);
    fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
    // The width is given when the drawer is built, before it knows the PDF. The resolution depends
    // on the page's own width, so it can be settled only after the hand-over.
    FirstPageDrawer first(out, "serie", vz::test::patience(kPageTimeBudget), static_cast<std::uint32_t>(shown));
    auto images = first.draw(dir / "serie.pdf");
    ASSERT_TRUE(images) << images.error();
    Png png = read_png(images->front());
    // The height is the same for both widths, 842 x 107 / 72 = 1251: the pixel is cut off at the
    // side and the page is not scaled.
    EXPECT_EQ(std::make_pair(png.width, png.height), std::make_pair(shown, page_pixels(107, 842))) << shown;
    EXPECT_FALSE(png.blank);
  }
}

TEST(FirstPage, RefusalsLeaveNoImageAndADrawerNeverAskedEnds) {
  test::TempDir dir;
  const fs::path out = dir / "pdf";
  fs::create_directories(out);
  test::write_file(dir / "illisible.pdf", "ceci n'est pas un PDF");
  fs::copy_file(fixture("nested-boxes.pdf"), dir / "boites.pdf");
  struct Case {
    const char* pdf;
    const char* error;
  } cases[] = {
      {"illisible.pdf", "Impossible d'ouvrir le PDF: document illisible"},
      {"boites.pdf", "Erreur rendu page 1 : le dessin de la page dépasse 1 s, la page est refusée (document trop complexe)"},
  };
  for (const auto& c : cases) {
    // A new drawer for each PDF, named after it, so the refusal of the first cannot affect the
    // second.
    FirstPageDrawer first(out, fs::path(c.pdf).stem().native(), 1s);
    auto images = first.draw(dir / c.pdf);
    ASSERT_FALSE(images) << c.pdf;
    EXPECT_EQ(images.error(), c.error);
  }
  { FirstPageDrawer never(out, "jamais"); }  // the compile failed: the drawer goes with it
  // The folder must be empty after two refusals and one drawer that was destroyed without ever
  // being given a PDF.
  EXPECT_TRUE(fs::is_empty(out));
}

// The drawing threads share one budget: the bytes held never pass it, except by one page alone.
TEST(PixelBudget, ThreadsWaitForTheBytesTheyNeed) {
  PixelBudget budget(100);
  // The test keeps its own count beside the budget's, so peak() is not the only witness.
  std::atomic<std::uint64_t> most{0};
  std::atomic<std::uint64_t> held{0};
  std::atomic<int> alone_violations{0};
  // Stands for drawing one page. The lease lasts until the lambda returns, and held is lowered
  // before that, so the test's count never exceeds the bytes really leased.
  auto page = [&](std::uint64_t bytes) {
    auto lease = budget.take(bytes);
    const auto now = held += bytes;
    std::uint64_t seen = most.load();
    // Raises most to now unless another thread has already stored more. A failed exchange loads
    // the current value into seen, so the loop needs no body.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    if (bytes > 100 && now != bytes) ++alone_violations;  // an oversized page runs alone
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    held -= bytes;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Thread 3 asks for 250 bytes at turns 0, 5, 10 and 15, more than the whole budget of 100.
      // Such a request must be let through once nothing else is held, or it would wait for ever.
      for (int i = 0; i < 20; ++i) page((t == 3 && i % 5 == 0) ? 250 : 30);
    });
  for (auto& t : threads) t.join();
  // The peak is one oversized page by itself. With a small page beside it, it would be at least
  // 280.
  EXPECT_LE(budget.peak(), 250u);
  EXPECT_LE(most.load(), 250u);
  EXPECT_EQ(alone_violations.load(), 0);
  EXPECT_EQ(budget.held(), 0u);
  // Without oversized pages the bytes held stay within the budget (three pages of 30 at most).
  PixelBudget small(100);
  std::vector<std::thread> more;
  for (int t = 0; t < 8; ++t)
    more.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto lease = small.take(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  for (auto& t : more) t.join();
  // Three leases of 30 make 90; a fourth would make 120 and has to wait, although eight threads
  // are asking.
  EXPECT_LE(small.peak(), 90u);
  EXPECT_EQ(small.held(), 0u);
}

TEST_F(Commands, ConvertThroughTheCommandAndTheWebSocket) {
  fs::copy_file(fixture("three-pages.pdf"), dir / "serie.pdf");
  auto ok = invoke("convert_pdf_to_png", {{"pdfPath", (dir / "serie.pdf").native()}, {"dpi", 72}});
  ASSERT_TRUE(ok.ok) << ok.text();
  EXPECT_TRUE(ok.text().starts_with("{\"success\":true,\"images\":[\"")) << ok.text();
  EXPECT_EQ(ok.value["pageCount"], 3);
  EXPECT_TRUE(ok.value["error"].is_null());
  EXPECT_EQ(ok.value["dpi"], 72);
  EXPECT_EQ(ok.value["notices"], json::array());
  // 600 dpi asked: drawn at 150, and the answer says so in its own key.
  auto high = invoke("convert_pdf_to_png", {{"pdfPath", (dir / "serie.pdf").native()}, {"dpi", 600}, {"firstPage", 1}, {"lastPage", 1}});
  ASSERT_TRUE(high.ok) << high.text();
  EXPECT_EQ(high.value["dpi"], 150);
  EXPECT_TRUE(high.value["error"].is_null());
  EXPECT_EQ(high.value["notices"], json::array({"Pages dessinées à 150 dpi : 600 dpi demandés, 150 dpi au plus"}));
  auto refused = invoke("convert_pdf_to_png", {{"pdfPath", ""}});
  ASSERT_TRUE(refused.ok);
  // The whole text is compared, so the key order and the null values are fixed too: a refusal
  // still carries every key.
  EXPECT_EQ(refused.text(),
            R"({"success":false,"images":[],"pageCount":0,"error":"Chemin PDF invalide : Chemin vide","toolUsed":null,"dpi":null,"notices":[]})");
  // A negative number, 2^32, which is one more than 32 bits can hold, and a text: all are rejected
  // as arguments, before any drawing.
  for (const json& dpi : {json(-1), json(4294967296ull), json("150")}) {
    auto bad = invoke("convert_pdf_to_png", {{"pdfPath", (dir / "serie.pdf").native()}, {"dpi", dpi}});
    EXPECT_FALSE(bad.ok) << dpi;
    EXPECT_NE(bad.text().find("invalid args `dpi` for command `convert_pdf_to_png`"), std::string::npos) << bad.text();
  }
  EXPECT_FALSE(invoke("convert_pdf_to_png", json::object()).ok);
  auto first = invoke("convert_pdf_to_png", {{"pdfPath", (dir / "serie.pdf").native()}, {"dpi", 20}, {"firstPage", 1}, {"lastPage", 1}});
  ASSERT_TRUE(first.ok) << first.text();
  EXPECT_EQ(first.value["images"].size(), 1u);
  EXPECT_EQ(first.value["pageCount"], 3);
  auto rest = invoke("convert_pdf_to_png", {{"pdfPath", (dir / "serie.pdf").native()}, {"dpi", 20}, {"firstPage", 2}});
  ASSERT_TRUE(rest.ok) << rest.text();
  EXPECT_EQ(rest.value["images"].size(), 2u);

  // The listener may be called from another thread than the test's, so the list of events is
  // guarded on both sides.
  std::mutex m;
  std::vector<std::string> events;
  app->listen("ws-broadcast", [&](const std::string&, const json& payload) {
    std::lock_guard lock(m);
    events.push_back(payload.value("event", ""));
  });
  // The WebSocket method takes pdf_path and output_dir where the command takes pdfPath and
  // outputDir. No resolution is given, hence the width of 1239.
  auto w = route("convert_pdf_to_png", {{"pdf_path", (dir / "serie.pdf").native()}, {"output_dir", (dir / "ws").native()}});
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(w->begin().key(), "dpi");  // the keys in ascending byte order
  EXPECT_EQ((*w)["toolUsed"], kPdfToolName);
  EXPECT_EQ((*w)["notices"], json::array());
  EXPECT_EQ(read_png((*w)["images"][0].get<std::string>()).width, 1239);
  auto wr = route("convert_pdf_to_png", {{"pdf_path", ""}});  // a refusal record is an answer too
  ASSERT_TRUE(wr.has_value());
  EXPECT_FALSE((*wr)["success"].get<bool>());
  fs::copy_file(fixture("short-page-tree.pdf"), dir / "court.pdf");
  EXPECT_FALSE(route("convert_pdf_to_png", {{"pdf_path", (dir / "court.pdf").native()}}).has_value());
  std::lock_guard lock(m);
  // One event for the finished conversion and one for the refusal record; the call that failed on
  // the short page tree sent none.
  EXPECT_EQ(events, (std::vector<std::string>{"pdf_converted", "pdf_converted"}));
}

// The conversions of one PDF run one after the other (first pages first); those of another run
// beside them, and no caller waits.
TEST(PdfQueue, OneDocumentsJobsInTurnOtherDocumentsBeside) {
  // Keeps the first job of /a.pdf running until the test lets it go, so the jobs after it really
  // have to queue.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex m;
  std::vector<std::string> order;
  auto record = [&](const std::string& name) {
    std::lock_guard lock(m);
    order.push_back(name);
  };
  std::promise<void> started, other_done, all_done;
  run_pdf_job("/a.pdf", [&] {
    started.set_value();
    released.wait();
    record("A first");
  });
  // Without this wait the later jobs might be queued before the first one runs, and the one with
  // priority could overtake it.
  started.get_future().wait();
  run_pdf_job("/a.pdf", [&] { record("A rest"); });
  // The last argument puts the job ahead of those still waiting, so it runs before "A rest", which
  // was asked earlier, but it does not interrupt "A first".
  run_pdf_job("/a.pdf", [&] { record("A page 1"); }, true);
  run_pdf_job("/a.pdf", [&] {
    record("A last");
    all_done.set_value();
  });
  run_pdf_job("/b.pdf", [&] {
    record("B");
    other_done.set_value();
  });
  auto other = other_done.get_future();
  // The result is kept and the first job released before anything is asserted. An early return
  // would leave a job waiting on locals that are gone.
  const bool beside = other.wait_for(120s) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(beside) << "another document waited for the first";
  ASSERT_EQ(all_done.get_future().wait_for(120s), std::future_status::ready);
  // No lock is needed here: both "B" and "A last" have reported that they are done, so nobody
  // writes to the list any more.
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A first", "A page 1", "A rest", "A last"}));
  EXPECT_TRUE(first_page_only({.first = 1, .last = 1}));
  EXPECT_FALSE(first_page_only({.first = 2}));
  EXPECT_FALSE(first_page_only({.first = 1}));  // the whole document
}

// ---------------------------------------------------------------------------------------------
// Viewers

struct Recorder {
  // Every start asked for, as program and arguments; nothing is really launched.
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  // When set, each start is still recorded but then fails with this text.
  std::optional<std::string> fail;
  fs::path browsers;
  // Both lambdas keep a pointer to this Recorder, so it has to outlive the tools it hands out.
  ViewerTools tools() {
    return {[this](const std::string& p, const std::vector<std::string>& a) -> std::expected<void, std::string> {
              calls.emplace_back(p, a);
              if (fail) return std::unexpected(*fail);
              return {};
            },
            [this](std::string_view b) {
              // Two candidates per browser, so a test can choose by creating files which of them
              // is found.
              return std::vector<fs::path>{browsers / (std::string(b) + "-1"), browsers / (std::string(b) + "-2")};
            }};
  }
};

TEST(Viewer, ChoicesStartTheRightProgramWithThePath) {
  test::TempDir dir;
  test::write_file(dir / "serie.pdf", "%PDF");
  // Edge exists only as its second candidate and must still be found, Chrome exists as both and
  // the first one wins, and Firefox has none.
  test::write_file(dir / "b" / "edge-2", "");
  test::write_file(dir / "b" / "chrome-1", "");
  test::write_file(dir / "b" / "chrome-2", "");
  test::write_file(dir / "mon viewer", "");
  const std::string file = canon(dir / "serie.pdf");
  struct Case {
    std::string viewer;
    std::string program;  // "" when nothing is started
    std::string error;
  } cases[] = {
      {"", "xdg-open", ""},
      {"system", "xdg-open", ""},
      {"edge", (dir / "b" / "edge-2").native(), ""},
      {"chrome", (dir / "b" / "chrome-1").native(), ""},
      {"firefox", "", "Navigateur non trouvé: firefox"},
      {"Chrome", "", "Viewer non trouvé: Chrome"},
      {(dir / "mon viewer").native(), (dir / "mon viewer").native(), ""},
  };
  for (const auto& c : cases) {
    Recorder rec;
    rec.browsers = dir / "b";
    auto r = open_with_custom_viewer((dir / "serie.pdf").native(), c.viewer, rec.tools());
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
      EXPECT_TRUE(rec.calls.empty());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.viewer << ": " << r.error();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].first, c.program);
    // The viewer receives one argument, the canonical path, whichever form the caller gave.
    EXPECT_EQ(rec.calls[0].second, std::vector<std::string>{file});
  }
  Recorder rec;
  // The path would lead back to an existing file, but any ".." is refused before the file is
  // looked for.
  EXPECT_EQ(open_with_custom_viewer((dir / "x" / ".." / "serie.pdf").native(), "", rec.tools()).error(),
            "Chemin fichier invalide: Chemin invalide : traversée de répertoire interdite");
  EXPECT_EQ(open_with_custom_viewer((dir / "absent.pdf").native(), "", rec.tools()).error(),
            "Fichier non trouvé: " + (dir / "absent.pdf").native());
  rec.fail = "Programme introuvable: xdg-open";
  EXPECT_EQ(open_with_custom_viewer((dir / "serie.pdf").native(), "system", rec.tools()).error(),
            "Impossible d'ouvrir le fichier: Programme introuvable: xdg-open");
  // The same failure gives another text than above: a viewer chosen by path is named in it, the
  // system one is not.
  EXPECT_EQ(open_with_custom_viewer((dir / "serie.pdf").native(), (dir / "mon viewer").native(), rec.tools()).error(),
            "Impossible de lancer " + (dir / "mon viewer").native() + ": Programme introuvable: xdg-open");
}

TEST(Viewer, AChosenProgramRunsAsAProgramNeverThroughAShell) {
  test::TempDir dir;
  // A file name full of shell syntax, and a viewer that records what it received.
  const fs::path file = dir / "serie; touch INJECTE $(touch INJECTE2) `id`.pdf";
  test::write_file(file, "%PDF");
  const fs::path record = dir / "recu.txt";
  const fs::path viewer = dir / "visionneuse";
  // The script writes its argument count and first argument to a temporary name and then renames
  // it, so the record never appears half written. One argument gives "1|" and the path.
  test::write_file(viewer, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.native() + ".tmp'\nmv '" +
                               record.native() + ".tmp' '" + record.native() + "'\n");
  fs::permissions(viewer, fs::perms::owner_all);
  auto r = open_with_custom_viewer(file.native(), viewer.native(), default_viewer_tools());
  ASSERT_TRUE(r.has_value()) << r.error();
  // Opening returns without waiting for the viewer to finish, so the record may appear a little
  // later.
  vz::test::eventually([&] { return fs::exists(record); }, std::chrono::seconds(5), std::chrono::milliseconds(20));
  EXPECT_EQ(test::read_file(record), "1|" + canon(file));
  EXPECT_FALSE(fs::exists(dir / "INJECTE"));
  EXPECT_FALSE(fs::exists(dir / "INJECTE2"));
  // A command run through a shell would create these in the current folder, which is not the
  // test's own, so both places are checked.
  EXPECT_FALSE(fs::exists("INJECTE"));
  EXPECT_FALSE(fs::exists("INJECTE2"));

  // A viewer named without a folder is the file of that name in the working folder, not a
  // program found in PATH.
  Recorder rec;
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  test::write_file(dir / "sh", "");
  auto local = open_with_custom_viewer(file.native(), "sh", rec.tools());
  // Put back before anything is asserted; a failure would otherwise leave the following tests in a
  // deleted folder.
  fs::current_path(here);
  ASSERT_TRUE(local.has_value()) << local.error();
  // The "./" matters: a name without a slash would be searched in PATH, and the system's own sh
  // would be started.
  EXPECT_EQ(rec.calls.at(0).first, "./sh");
}

// The settings' "Tester" runs LuaLaTeX, which takes seconds on a fresh machine: the page's quick
// commands are answered meanwhile. The stand-in lualatex answers "--version" only once the test
// opens its latch.
TEST_F(Commands, QuickCommandsAreAnsweredWhileLuaLatexIsTested) {
  // The harness's registry holds only the compilation module, so this test builds one that also
  // has the workspace commands. It is static and filled once, however often the test is repeated.
  static dispatch::Registry both;
  static std::once_flag once;
  std::call_once(once, [] {
    vz_register_compilation(both);
    vz_register_workspace(both);
  });
  const fs::path latch = dir / "latch", started = dir / "started";
  ASSERT_EQ(::mkfifo(latch.c_str(), 0600), 0);
  const fs::path program = dir / "bin" / "lualatex";
  test::write_file(program, "#!/bin/sh\n[ \"$1\" = --version ] || exit 1\n: > '" + started.native() + "'\ncat '" +
                                latch.native() + "' > /dev/null\necho 'This is LuaHBTeX, Version 1.17.0'\n");
  fs::permissions(program, fs::perms::owner_all);
  // Opening a pipe for writing without blocking fails as long as nobody reads it, so the caller
  // repeats this until cat is there. Closing it at once gives cat its end of file.
  auto release = [&] {
    const int fd = ::open(latch.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };

  auto checked = std::make_shared<std::promise<dispatch::Answer>>();
  auto check = checked->get_future();
  dispatch::Call call{"check_lualatex", dispatch::Payload{json{{"path", program.native()}}},
                      [checked](dispatch::Answer a) { checked->set_value(std::move(a)); }};
  ASSERT_TRUE(dispatch::invoke_handler(std::move(call), *app, both));
  // Only from here on is the check known to be busy; asking the quick command earlier would prove
  // nothing.
  ASSERT_TRUE(wait_for_state([&] { return fs::exists(started); }, 60s)) << "the stand-in never started";

  // Runs on a thread of its own, because call_command returns only with the answer and the test
  // must be able to give up waiting.
  auto root = std::async(std::launch::async, [&] { return vz::test::call_command(*app, both, "get_zrgen_root", json::object()); });
  const bool answered = root.wait_for(60s) == std::future_status::ready;
  const bool check_still_running = check.wait_for(0s) != std::future_status::ready;
  ASSERT_TRUE(wait_for_state(release, 60s));
  EXPECT_TRUE(answered) << "get_zrgen_root waited behind the LuaLaTeX check";
  EXPECT_TRUE(check_still_running);
  EXPECT_TRUE(root.get().ok);
  ASSERT_EQ(check.wait_for(120s), std::future_status::ready);
  auto a = check.get();
  EXPECT_FALSE(a.ok);  // it answers "--version" but compiles nothing
  EXPECT_TRUE(a.text().find("LuaLaTeX répond mais ne compile pas") != std::string::npos) << a.text();
}

TEST_F(Commands, ViewerCommandUsesTheManagedTools) {
  auto rec = std::make_shared<Recorder>();
  // The command takes its tools from the application's state, so putting the recorder there keeps
  // a real xdg-open from being started.
  app->state().manage(std::make_shared<ViewerTools>(rec->tools()));
  test::write_file(dir / "serie.pdf", "%PDF");
  auto a = invoke("open_with_custom_viewer", {{"filePath", (dir / "serie.pdf").native()}, {"viewerPath", ""}});
  ASSERT_TRUE(a.ok) << a.text();
  EXPECT_TRUE(a.value.is_null());
  ASSERT_EQ(rec->calls.size(), 1u);
  EXPECT_EQ(rec->calls[0].first, "xdg-open");
  // An empty viewerPath means the system viewer, but leaving the key out is an argument error.
  EXPECT_FALSE(invoke("open_with_custom_viewer", {{"filePath", (dir / "serie.pdf").native()}}).ok);
}

// ---------------------------------------------------------------------------------------------
// Log finder

TEST_F(Commands, LatexLogOfAClassAndDate) {
  const fs::path base = dir / "generated";
  const fs::path month = base / "6A" / "tex" / "2025" / "09";
  auto put = [&](const std::string& name) { test::write_file(month / name, ""); };
  fs::create_directories(month);
  // Class 5B has its month folder but no log, and 3D has no folder at all; both must give the same
  // "not found" text.
  fs::create_directories(base / "5B" / "tex" / "2025" / "09");
  // Here the class comes before the date in the log's name. This form is accepted too, and the
  // .tex file beside it must not be taken for a log.
  test::write_file(base / "4C" / "tex" / "2025" / "09" / "ZR_4C_15_09_2025.log", "");
  test::write_file(base / "4C" / "tex" / "2025" / "09" / "ZR_15_09_2025_4C.tex", "");
  put("ZR_15_09_2025_6A.log");
  put("ZR2_15_09_2025_6A.log");
  put("ZR9_15_09_2025_6A.log");
  put("ZR10_15_09_2025_6A.log");
  put("ZR_16_09_2025_6A.log");
  // A date must be three numbers joined by underscores, so slashes and dots in it fail as a bad
  // format, while the same in the class is reported as a forbidden path.
  struct Case {
    std::string classe, date, base;
    std::string answer;  // file name under the month folder of the class, or the error text
    bool ok;
  } cases[] = {
      {"6A", "15_09_2025", base.native(), "ZR_15_09_2025_6A.log", true},
      {"4C", "15_09_2025", base.native(), "ZR_4C_15_09_2025.log", true},
      {"5B", "15_09_2025", base.native(), "Fichier de log non trouvé", false},
      {"3D", "15_09_2025", base.native(), "Fichier de log non trouvé", false},
      {"6A", "15-09-2025", base.native(), "Format de date invalide", false},
      {"6A", "1_2_3_4", base.native(), "Format de date invalide", false},
      {"6A", "15_../../.._2025", base.native(), "Format de date invalide", false},
      {"6A", "15_09/x_2025", base.native(), "Format de date invalide", false},
      {"../6A", "15_09_2025", base.native(), "Chemin invalide : traversée de répertoire interdite", false},
      {"6A/x", "15_09_2025", base.native(), "Chemin invalide : traversée de répertoire interdite", false},
      {"6A", "15_09_2025", "", "Chemin generated_base invalide: Chemin vide", false},
  };
  for (const auto& c : cases) {
    auto r = open_latex_log(c.classe, c.date, c.base);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.classe << " " << r.error();
      // Only the file name is compared, which is enough here: the base holds no two logs of the
      // same name.
      EXPECT_EQ(fs::path(*r).filename(), c.answer);
    } else {
      ASSERT_FALSE(r.has_value()) << c.classe << " " << c.date;
      EXPECT_EQ(r.error(), c.answer) << c.classe << " " << c.date;
    }
  }
  fs::remove(month / "ZR_15_09_2025_6A.log");
  fs::remove(month / "ZR2_15_09_2025_6A.log");
  // With the unnumbered log and ZR2 gone, ZR9 is the answer, although byte order would put "ZR10"
  // before "ZR9".
  EXPECT_EQ(fs::path(*open_latex_log("6A", "15_09_2025", base.native())).filename(), "ZR9_15_09_2025_6A.log");

  auto a = invoke("open_latex_log", {{"classe", "6A"}, {"date", "15_09_2025"}, {"generatedBase", base.native()}});
  ASSERT_TRUE(a.ok) << a.text();
  EXPECT_EQ(a.value, canon(month / "ZR9_15_09_2025_6A.log"));
}

}  // namespace
}  // namespace vz::compilation
