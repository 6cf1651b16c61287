// Preview folders, preview documents, the preview status, and previews without a usable LuaLaTeX
// (no compilation runs here).
#include "tests/app/commands/templates/harness.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <set>
#include <sstream>

#include "core/template_creator/parser/sty_parser.hpp"

namespace vz::test {
namespace {

namespace tc = vz::template_creator;
using templates::fold_gcd_calls;
using templates::preview_folder;

using TemplatePreview = TemplatesHarness;

TEST(PreviewFolder, FollowsLevelsAndKeepsKeptPreviewsInPlace) {
  struct Case {
    std::string tpl, out, expected;
  };
  // A level folder such as 5eme or brevet starts the part of the path repeated under the output
  // folder, and the stem is added last. Without a level the output folder is used as it is. An
  // output that already ends in that part is not extended again, and a template kept under
  // `generated` or `previews` stays beside its preview. Level names are case-sensitive, so 5EME
  // does not count.
  const Case cases[] = {
      {"/w/inputs/5eme/Fractions/addition.sty", "/w/previews", "/w/previews/5eme/Fractions/addition"},
      {"/w/inputs/brevet/Algebre/Calcul/x.sty", "/w/previews", "/w/previews/brevet/Algebre/Calcul/x"},
      {"/w/inputs/Fractions/x.sty", "/w/previews", "/w/previews"},
      {"/w/inputs/5eme/Fractions/addition.sty", "/p/5eme/Fractions/addition", "/p/5eme/Fractions/addition"},
      {"/w/generated/lot/t.sty", "/w/previews", "/w/generated/lot"},
      {"/w/previews/5eme/F/t.sty", "/out", "/w/previews/5eme/F"},
      // Only whole folder names count: a folder merely named like them is a template folder.
      {"/w/generated-stuff/5eme/F/t.sty", "/out", "/out/5eme/F/t"},
      {"t.sty", "/out", "/out"},
      {"/w/5EME/F/t.sty", "/out", "/out"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_folder(c.tpl, c.out), fs::path(c.expected)) << c.tpl << " in " << c.out;
}

TEST(PreviewDocument, GcdCallsAndFills) {
  // Spaces around the arguments are dropped, and macros are accepted as arguments. A blank between
  // the closing parenthesis and the brace stops the folding, for that call and for the one after
  // it in the same text. A call with one argument is left alone.
  const std::pair<std::string, std::string> gcd[] = {
      {"\\fpeval{gcd( 12 , 18 )}", "\\gcdcalc{12}{18}"},
      {"a \\fpeval{gcd(\\a,\\b)} b \\fpeval{gcd(4,6)}", "a \\gcdcalc{\\a}{\\b} b \\gcdcalc{4}{6}"},
      {"\\fpeval{gcd(12,18) } \\fpeval{gcd(1,2)}", "\\fpeval{gcd(12,18) } \\fpeval{gcd(1,2)}"},
      {"\\fpeval{gcd(12)}", "\\fpeval{gcd(12)}"},
  };
  for (const auto& [in, out] : gcd) EXPECT_EQ(fold_gcd_calls(in), out) << in;

  const std::string single = templates::fill_single_question_preview("T", "Q", "R", "D", std::nullopt);
  // A filled slot loses its marker. The unfilled ones can remain, because a line starting with %
  // is a comment for TeX.
  EXPECT_EQ(single.find("%question1"), std::string::npos);
  EXPECT_EQ(single.find("%reponse1"), std::string::npos);
  EXPECT_NE(single.find("%question2"), std::string::npos);  // other slots stay comments
  EXPECT_NE(single.find("%metadata"), std::string::npos);
  EXPECT_NE(single.find("\\IfFileExists{fontawesome5.sty}"), std::string::npos);

  const std::string model = "%stylesIci\n%metadata\n%theme%\n%question1\n%question2\n%question3\n%reponse2\n";
  // The theme has two lines. After "% Theme:" they are joined by a space, since a line break would
  // end the TeX comment and typeset the rest, but %theme% keeps the break. Two versions fill three
  // question slots, so the third becomes an empty line. The model has no %reponse1, so "a" is
  // dropped, while %reponse2 receives "b".
  const std::string multi = templates::fill_multi_question_preview(
      "Ligne 1\nLigne 2", {{"A", "a", "x"}, {"B \\fpeval{gcd(2,4)}", "b", "y"}}, model, std::string("STYLE"));
  EXPECT_EQ(multi, "STYLE\n% Theme: Ligne 1 Ligne 2\nLigne 1\nLigne 2\nA\nB \\gcdcalc{2}{4}\n\nb\n");
}

TEST_F(TemplatePreview, StatusFindsPreviewFiles) {
  const fs::path previews = root / "generated" / "previews";
  // This is the folder that preview_folder gives for the template path used below, so the lookup
  // by path can find it.
  const fs::path own = previews / "5eme" / "Fractions" / "addition";
  fs::create_directories(own);
  write_file(own / "preview_addition.pdf", "%PDF");
  write_file(previews / "Addition_page_10.png", "");
  write_file(previews / "addition_page_2.png", "");
  write_file(previews / "ADDITION.PNG", "");
  // The stem must begin the file name, so this one does not belong to "addition".
  write_file(previews / "xaddition.png", "");
  write_file(previews / "addition-a.pdf", "");
  const std::string tpl = (inputs / "5eme" / "Fractions" / "addition.sty").native();

  // With the template path given, the PDF in the template's own folder is the answer, and the
  // loose images in the previews folder are not reported.
  json withPath = ok("check_template_preview",
                     {{"templateStem", "addition"}, {"previewsDir", previews.native()}, {"templatePath", tpl}});
  EXPECT_EQ(withPath, (json{{"hasPreview", true}, {"images", json::array()},
                            {"pdfPath", (own / "preview_addition.pdf").native()}}));

  // Without a path the files directly in the previews folder are matched by stem, whatever its
  // case. The images come in text order, so page 10 precedes page 2, and ADDITION.PNG is not among
  // them.
  json byStem = ok("check_template_preview", {{"templateStem", "AdDition"}, {"previewsDir", previews.native()}});
  EXPECT_EQ(byStem["images"], (json{(previews / "Addition_page_10.png").native(), (previews / "addition_page_2.png").native()}));
  EXPECT_EQ(byStem["pdfPath"], (previews / "addition-a.pdf").native());

  // A missing previews folder simply means no preview, and the pdfPath key is then left out. An
  // empty path is an error instead.
  json none = ok("check_template_preview", {{"templateStem", "x"}, {"previewsDir", (root / "nope").native()}});
  EXPECT_EQ(none, (json{{"hasPreview", false}, {"images", json::array()}}));
  EXPECT_EQ(fails("check_template_preview", {{"templateStem", "x"}, {"previewsDir", ""}}), "Chemin vide");
}

TEST_F(TemplatePreview, UsesTheLuaLatexOfTheSettings) {
  copy_bank();
  // The settings name a program that does not exist: the preview must try that one, not PATH's.
  write_file(root / "config" / "settings-latex.json", json{{"zr_lualatex_path", "/nonexistent/lualatex"}}.dump());
  const fs::path out = root / "generated" / "previews";
  json r = ok("compile_template_preview",
              {{"path", (inputs / "5eme" / "Fractions" / "addition.sty").native()}, {"outputDir", out.native()}});
  // The document is written before LuaLaTeX is looked for, so it exists and can be read even
  // though nothing was compiled.
  const fs::path tex = out / "5eme" / "Fractions" / "addition" / "preview_addition.tex";
  EXPECT_FALSE(r["success"].get<bool>());
  EXPECT_TRUE(r["pdfPath"].is_null());
  EXPECT_TRUE(r["log"].is_null());
  EXPECT_EQ(r["texPath"], tex.native());
  ASSERT_EQ(r["errors"].size(), 1u);
  // rfind with position 0 tests for a prefix, so whatever follows it in the message is left open.
  EXPECT_EQ(r["errors"][0].get<std::string>().rfind("LuaLaTeX non trouvé : ", 0), 0u) << r.dump(2);
  // The failure to start also appears in the parsed errors, so a reader of either list sees it.
  EXPECT_EQ(r["parsedErrors"][0]["message"], r["errors"][0]);
  const std::string doc = read_file(tex);
  EXPECT_NE(doc.find("%version 1 - Court"), std::string::npos);
  EXPECT_NE(doc.find("\\gcdcalc{"), std::string::npos);  // the details' gcd call is folded
  EXPECT_EQ(doc.find("%question1"), std::string::npos);
}

TEST_F(TemplatePreview, ModelCapacityDecidesTheVersionsShown) {
  write_file(root / "config" / "settings-latex.json", json{{"zr_lualatex_path", "/nonexistent/lualatex"}}.dump());
  auto t = tc::example_template("Sommes");
  // Three versions against five slots in the model: the loop below expects "%version 1" to
  // "%version 5", so the slots set how many are drawn, not this count.
  t.version_count = 3;
  write_file(inputs / "5eme" / "Calcul" / "somme.sty", tc::write_sty_template(t));
  std::string model = "%metadata\n";
  for (int i = 1; i <= 5; ++i) model += "%question" + std::to_string(i) + "\n";
  write_file(root / "modele5.tex", model);
  // ok() holds although the program is missing, because a failed compilation is reported inside a
  // successful answer. The document is what matters here.
  json r = ok("compile_template_preview", {{"path", (inputs / "5eme" / "Calcul" / "somme.sty").native()},
                                           {"outputDir", (root / "previews").native()},
                                           {"latexTemplate", (root / "modele5.tex").native()}});
  const std::string doc = read_file(root / "previews" / "5eme" / "Calcul" / "somme" / "preview_somme.tex");
  for (int i = 1; i <= 5; ++i) EXPECT_NE(doc.find("%version " + std::to_string(i) + " - Court"), std::string::npos) << i;
  EXPECT_NE(doc.find("% Theme: Sommes"), std::string::npos);

  // Joining with / does not normalise, so the ".." reaches the command. The template does not
  // exist either, yet the error names `outputDir`: the arguments are checked first, and folder b
  // must not have been created.
  const std::string unsafe = fails("compile_template_preview", {{"path", (inputs / "x.sty").native()},
                                                                {"outputDir", (root / "a" / ".." / "b").native()}});
  EXPECT_EQ(unsafe, "invalid args `outputDir` for command `compile_template_preview`: Chemin invalide : traversée de "
                    "répertoire interdite");
  EXPECT_FALSE(fs::exists(root / "b"));
}

TEST_F(TemplatePreview, BatchReportsEveryItemWhenLuaLatexIsMissing) {
  copy_bank();
  write_file(root / "config" / "settings-latex.json", json{{"zr_lualatex_path", "/nonexistent/lualatex"}}.dump());
  write_file(inputs / "5eme" / "Fractions" / "casse.sty", "pas un template");
  auto progress = record("batch-preview-progress");
  // One good template, one that does not parse, and a folder with a trailing slash. The last path
  // has no file name, which is why its result is called "unknown".
  const std::vector<std::string> paths = {(inputs / "5eme" / "Fractions" / "addition.sty").native(),
                                          (inputs / "5eme" / "Fractions" / "casse.sty").native(),
                                          (inputs / "5eme" / "Fractions").native() + "/"};
  // A concurrency of 0 must still process the batch rather than leave it without a worker.
  json report = ok("batch_compile_template_previews",
                   {{"paths", paths}, {"outputDir", (root / "previews").native()}, {"concurrency", 0}});
  EXPECT_EQ(report["total"], 3);
  EXPECT_EQ(report["success"], 0);
  EXPECT_EQ(report["failed"], 3);
  ASSERT_EQ(report["results"].size(), 3u);
  // Results keep the order of the input whatever the order in which the items finish.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(report["results"][i]["path"], paths[i]);
  EXPECT_EQ(report["results"][0]["error"].get<std::string>().rfind("LuaLaTeX non trouvé : ", 0), 0u);
  EXPECT_EQ(report["results"][1]["error"],
            "Erreur de parsing: Erreur de parsing du fichier: " + paths[1] +
                " (Format invalide: 1 sections trouvées, minimum 6 attendues. Le fichier doit contenir des "
                "sections séparées par %%)");
  // Parsing failed before any output path was settled, so the key is absent rather than null.
  EXPECT_FALSE(report["results"][1].contains("pdfPath"));
  EXPECT_EQ(report["results"][2]["name"], "unknown");

  auto events = progress->take();
  ASSERT_EQ(events.size(), 3u);
  // The order of completion is left open, so the texts are compared as a multiset, which would
  // also notice a repeated one.
  std::multiset<std::string> statuses;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].second["current"], i + 1);
    EXPECT_EQ(events[i].second["total"], 3);
    statuses.insert(events[i].second["status"]);
  }
  EXPECT_EQ(statuses, (std::multiset<std::string>{"addition (erreur)", "casse (erreur)", "unknown (erreur)"}));

  json empty = ok("batch_compile_template_previews", {{"paths", json::array()}, {"outputDir", (root / "p").native()}});
  EXPECT_EQ(empty["total"], 0);
  EXPECT_EQ(empty["results"], json::array());
  // take() does not clear the recorder, so a size still at three means that the empty batch sent
  // no event.
  EXPECT_EQ(progress->take().size(), 3u);
}

}  // namespace
}  // namespace vz::test

namespace vz::test {
namespace {

// A stand-in for LuaLaTeX that runs for a second (long enough to be seen on a loaded machine), then
// fails. It may write only its run folder: the test counts the runs, and how many overlap, from
// outside (the processes running the script).
fs::path slow_failing_lualatex(const fs::path& folder) {
  const fs::path script = folder / "lualatex";
  // A version query is answered at once with success, so the program looks usable. Other calls
  // sleep for a second and return 1.
  write_file(script,
             "#!/bin/sh\n"
             "[ \"$1\" = --version ] && { echo 'This is LuaHBTeX (stand-in)'; exit 0; }\n"
             "sleep 1; exit 1\n");
  // A newly written file lacks the execute permission, without which the script could not be
  // started.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Watches the processes running `script` on a document (the font-cache warm-up left out): every
// one seen, and the most at once.
class RunWatcher {
 public:
  explicit RunWatcher(fs::path script) : script_(std::move(script)), thread_([this] { watch(); }) {}
  // Joins the thread even when a test leaves early, since destroying a joinable std::thread ends
  // the program.
  ~RunWatcher() { stop(); }
  // Can be called twice, as the test and then the destructor do: after the first join the thread
  // is no longer joinable.
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Call this after stop(). The watching thread changes the set without a lock, and the join is
  // what makes reading it sound.
  std::size_t runs() const { return seen_.size(); }
  std::size_t most() const { return most_; }

 private:
  void watch() {
    while (!done_) {
      // The shell forks before it runs `sleep`: for a moment the fork shows the script's own
      // command line. A run is a matching process whose parent does not match.
      std::map<std::string, std::string> parents;  // matching pid -> its parent's pid
      std::error_code ec;
      // Processes may end during the scan, so the error_code forms are used: a failure ends this
      // pass instead of throwing, and the next pass starts afresh.
      for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string pid = e.path().filename().native();
        // In /proc the entries whose names are all digits are the processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = read_file(e.path() / "cmdline");
        // The arguments in cmdline are separated by null bytes. Spaces make the line readable as
        // one text.
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        if (cmd.find(script_.native()) == std::string::npos || cmd.find("--version") != std::string::npos ||
            cmd.find("vz-polices") != std::string::npos || cmd.find(".tex") == std::string::npos)
          continue;
        // stat: "pid (name) state ppid ..."; the name may hold spaces, so read after its ')'.
        const std::string stat = read_file(e.path() / "stat");
        // For "42 (my sh) S 7 ..." reading starts after the last ')', giving state S and parent 7.
        // Without a ')', npos + 1 wraps to 0 and the text is read from its start; min() keeps the
        // position within the string.
        std::istringstream rest(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
        std::string state, ppid;
        rest >> state >> ppid;
        parents[pid] = ppid;
      }
      std::size_t now = 0;
      for (const auto& [pid, ppid] : parents) {
        // If 100 is the script and 101 its fork, both match, but the parent of 101 is in the map,
        // so one run is counted.
        if (parents.count(ppid)) continue;
        ++now;
        // A run is seen in many passes. The set keeps its pid once, so its size is the number of
        // runs.
        seen_.insert(pid);
      }
      most_ = std::max(most_, now);
      // A pass about every 5 ms against a run of a second gives many chances to see each one.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  fs::path script_;
  std::set<std::string> seen_;
  std::size_t most_ = 0;
  // Written by the test's thread and read by the watching one, hence atomic.
  std::atomic<bool> done_{false};
  // Declared last because members are initialised in this order: the thread starts at once and
  // uses all the others.
  std::thread thread_;
};

TEST_F(TemplatePreview, BatchRunsAtMostTheAllowedPreviewsAtOnce) {
  copy_bank();
  const fs::path tpl = inputs / "5eme" / "Fractions" / "addition.sty";
  const fs::path fake = slow_failing_lualatex(dir.path());
  // The same template six times, so the number of runs must follow the entries given and not the
  // distinct files.
  std::vector<std::string> paths(6, tpl.native());
  struct Case {
    json concurrency;
    std::size_t most;
  };
  // A concurrency of 0 is raised to one run at a time, 2 is taken as given, and null stands for
  // the default limit of three.
  for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{nullptr, 3}}) {
    // Starts watching before the batch and is new for each case, so the counts do not add up
    // across the cases.
    RunWatcher watcher(fake);
    json report = ok("batch_compile_template_previews", {{"paths", paths},
                                                          {"outputDir", (root / "previews").native()},
                                                          {"lualatexPath", fake.native()},
                                                          {"concurrency", c.concurrency}});
    watcher.stop();
    EXPECT_EQ(report["failed"], 6);
    EXPECT_EQ(watcher.runs(), 6u) << c.concurrency;  // the given program ran, once per template
    EXPECT_GE(watcher.most(), 1u);
    // Just the upper limit is firm: on a loaded machine fewer runs may overlap than allowed, so
    // reaching the limit is not required.
    EXPECT_LE(watcher.most(), c.most) << c.concurrency;
  }
}

}  // namespace
}  // namespace vz::test
