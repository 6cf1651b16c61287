// Template files through the dispatcher: create, save, save in full, delete, and the WebSocket
// deletion with its event.
#include "tests/app/commands/templates/harness.hpp"

#include "core/template_creator/parser/sty_parser.hpp"

#include <algorithm>

namespace vz::test {
namespace {

namespace tc = vz::template_creator;

tc::StyTemplate parsed(const fs::path& p) {
  auto t = tc::parse_sty_template(read_file(p));
  EXPECT_TRUE(t.has_value()) << p;
  return t.value_or(tc::StyTemplate{});
}

using TemplateFiles = TemplatesHarness;

TEST_F(TemplateFiles, CreateWritesTheExampleOnceAndRefusesUnsafeNames) {
  fs::create_directories(inputs / "5eme" / "Fractions");
  const fs::path folder = inputs / "5eme" / "Fractions";
  json created = ok("create_template", {{"folder", folder.native()}, {"name", "addition"}, {"theme", "  Fractions \n"}});
  EXPECT_EQ(created, (folder / "addition.sty").native());
  auto t = parsed(folder / "addition.sty");
  EXPECT_EQ(t.version_count, 30u);
  EXPECT_EQ(t.theme, "Fractions");
  EXPECT_EQ(t.statement, "Calculer $\\a + \\b$");
  ASSERT_EQ(t.variables.size(), 2u);

  EXPECT_EQ(fails("create_template", {{"folder", folder.native()}, {"name", "addition"}, {"theme", "x"}}),
            "Un template avec ce nom existe déjà");
  ok("create_template", {{"folder", folder.native()}, {"name", "addition.sty"}, {"theme", "x"}});
  EXPECT_TRUE(fs::exists(folder / "addition.sty.sty"));

  const std::string traversal = "Chemin invalide : traversée de répertoire interdite";
  struct Case {
    std::string folder, name, error_start;
  };
  const Case cases[] = {
      {folder.native(), "../evil", traversal},
      {folder.native(), "a..b", traversal},
      {folder.native(), "sub/evil", traversal},
      {folder.native(), "sub\\evil", traversal},
      {folder.native(), (dir.path() / "abs").native(), traversal},
      // The folder is checked by the parameter reader, as every folder a command writes into.
      {(folder / ".." / "x").native(), "ok", "invalid args `folder` for command `create_template`: " + traversal},
      {"", "ok", "invalid args `folder` for command `create_template`: Chemin vide"},
      {(folder / "missing").native(), "ok", "Impossible de créer le template: "},
  };
  for (const auto& c : cases) {
    auto error = fails("create_template", {{"folder", c.folder}, {"name", c.name}, {"theme", "t"}});
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.folder << " + " << c.name << ": " << error;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "abs.sty"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "evil.sty"));
  EXPECT_FALSE(fs::exists(folder / "sub"));
}

// A new template filed under its level and theme folders, made when missing.
TEST_F(TemplateFiles, CreateFilesTheTemplateUnderLevelAndThemeFolders) {
  json created = ok("create_template", {{"folder", inputs.native()}, {"name", "x"}, {"theme", "t"}, {"subfolder", "6eme/calcul"}});
  EXPECT_EQ(created, (inputs / "6eme" / "calcul" / "x.sty").native());
  EXPECT_TRUE(fs::is_regular_file(inputs / "6eme" / "calcul" / "x.sty"));
  const std::string traversal = "Chemin invalide : traversée de répertoire interdite";
  for (const char* sub : {"../x", "6eme/../..", "/abs", "a/..b"}) {
    EXPECT_EQ(fails("create_template", {{"folder", inputs.native()}, {"name", "y"}, {"theme", "t"}, {"subfolder", sub}}), traversal)
        << sub;
  }
  EXPECT_FALSE(fs::exists(inputs.parent_path() / "x"));
  EXPECT_FALSE(fs::exists(inputs / "a"));
  // An empty or blank folder name would make a folder no one meant (" "): refused, nothing made.
  for (const char* sub : {"6eme//Géométrie plane/ ", "6eme/ /calcul", "6eme/calcul/", "6eme\\\\calcul"}) {
    auto e = fails("create_template", {{"folder", inputs.native()}, {"name", "z"}, {"theme", "t"}, {"subfolder", sub}});
    EXPECT_EQ(e, "Dossier invalide : « " + std::string(sub) + " » contient un nom de dossier vide ou fait d'espaces") << sub;
  }
  EXPECT_FALSE(fs::exists(inputs / "6eme" / "Géométrie plane"));
  EXPECT_FALSE(fs::exists(inputs / "6eme" / " "));
  EXPECT_FALSE(fs::exists(inputs / "6eme" / "calcul" / "z.sty"));
}

// Opening and saving a template never changes what it draws: the file keeps the variables as the
// teacher typed them (a range with spaces, a decimal comma, a line that is no declaration), each
// drawn as it reads; a declaration that would read otherwise than written refuses the save with its
// line and the reason, and the file stays as it was.
TEST_F(TemplateFiles, SavesKeepTheVariablesAsTypedOrSayWhichLineReadsOtherwise) {
  const fs::path p = inputs / "t.sty";
  write_file(p, tc::write_sty_template(tc::example_template("Calcul")));
  auto save = [&](const std::string& command, const std::string& variables) {
    json args = {{"path", p.native()}, {"variables", variables}, {"enonce", "$\\a$"}, {"reponse", "R"}, {"details", "D"}};
    if (command == "save_template_full") args["versionCount"] = 40, args["theme"] = "T";
    return invoke(command, args);
  };
  struct Kept {
    std::string variables;
    double min, max;
    bool max_strict;
  };
  const Kept kept[] = {
      {"\\def\\a{100 <= x < 1000 int}", 100, 1000, true},
      {"% prix\n\\def\\a{0,5 <= x <= 2,5 float}\na1 = 5", 0.5, 2.5, false},
      {"\\def\\a{1<=x<=9}\n\n  # note", 1, 9, false},
  };
  for (const char* command : {"save_template", "save_template_full"})
    for (const auto& c : kept) {
      SCOPED_TRACE(std::string(command) + ": " + c.variables);
      auto a = save(command, c.variables);
      ASSERT_TRUE(a.ok) << a.value.dump();
      // The file holds the text as typed, four spaces before each line.
      std::string indented = "    ";
      for (char ch : c.variables) (indented += ch) += ch == '\n' ? "    " : "";
      EXPECT_NE(read_file(p).find("%%\n" + indented + "\n    %%"), std::string::npos) << read_file(p);
      auto t = parsed(p);
      ASSERT_EQ(t.variables.size(), 1u);
      EXPECT_EQ(t.variables[0].min, c.min);
      EXPECT_EQ(t.variables[0].max, c.max);
      EXPECT_EQ(t.variables[0].max_strict, c.max_strict);
      // The editor gets the text back, and saving it again changes nothing.
      const std::string once = read_file(p);
      json loaded = ok("load_template", {{"path", p.native()}});
      EXPECT_EQ(loaded["rawVariables"], c.variables);
      ASSERT_TRUE(save(command, loaded["rawVariables"]).ok);
      EXPECT_EQ(read_file(p), once);
    }

  const std::string before = read_file(p);
  struct Refused {
    std::string variables, reason;
  };
  const Refused refused[] = {
      {"\\def\\a{1<=x<=9 int}\n\\def\\b{x<=5 int}",
       "Sauvegarde refusée : une déclaration de variable ne serait pas lue comme elle est écrite :\nLigne 2 : "
       "\\def\\b{x<=5 int} — « x<=5 » n'est ni un intervalle (1<=x<=10, 1<=x<10) ni une borne prise d'une autre "
       "variable (x<\\a)"},
      {"\\def\\a{1<=x<=9 décimal}\n\\def\\b{0.5<=x<=3}",
       "Sauvegarde refusée : des déclarations de variables ne seraient pas lues comme elles sont écrites :\nLigne 1 : "
       "\\def\\a{1<=x<=9 décimal} — « décimal » n'est pas lu (types : int, float, frac, list ; options : "
       "decimalesG2, decimalesD2, x!=5, x<\\a)\nLigne 2 : \\def\\b{0.5<=x<=3} — bornes décimales pour une variable "
       "entière : ajoutez float pour tirer des décimaux"},
  };
  for (const char* command : {"save_template", "save_template_full"})
    for (const auto& c : refused) {
      SCOPED_TRACE(std::string(command) + ": " + c.variables);
      auto a = save(command, c.variables);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, c.reason);
      EXPECT_EQ(read_file(p), before);
    }
}

// A link on the way to a template is refused by every template write, whether it stands in place of
// the template or of one of its folders (a level folder leading outside the template folders): the
// files out there keep their content, nothing is made there, and the links stay links. A level
// folder linked to another template folder that the settings name is the teacher's own bank, and
// is written as before.
TEST_F(TemplateFiles, ALinkOnTheWayToATemplateIsNeverWrittenThrough) {
  const fs::path outside = dir.path() / "dehors" / "5eme" / "Calcul";
  write_file(outside / "victime.sty", tc::write_sty_template(tc::example_template("Dehors")));
  const std::string before = read_file(outside / "victime.sty");
  fs::create_directories(inputs / "5eme" / "Calcul");
  fs::create_symlink(outside / "victime.sty", inputs / "5eme" / "Calcul" / "lnk.sty");
  fs::create_symlink(dir.path() / "dehors" / "5eme", inputs / "4eme");
  // A bank of the settings, linked in as a level folder; and a level folder linked within the bank.
  const fs::path shared = dir.path() / "partage";
  write_file(shared / "6eme" / "Calcul" / "commun.sty", tc::write_sty_template(tc::example_template("Commun")));
  write_file(root / "config" / "settings-paths.json",
             json{{"zr_templates_folders", json::array({{{"path", shared.native()}, {"label", "Partage"}}})}}.dump());
  fs::create_symlink(shared / "6eme", inputs / "6eme");
  fs::create_directories(inputs / "3eme-2026" / "Calcul");
  fs::create_symlink(inputs / "3eme-2026", inputs / "3eme");

  auto full = [](const fs::path& p) {
    return json{{"path", p.native()}, {"versionCount", 3}, {"theme", "T"}, {"variables", "\\def\\n{1<=x<5 int}"},
                {"enonce", "Nouveau"},  {"reponse", "R"},   {"details", "D"}};
  };
  auto plain = [](const fs::path& p) {
    return json{{"path", p.native()}, {"variables", "\\def\\n{1<=x<5 int}"}, {"enonce", "Nouveau"}, {"reponse", "R"}, {"details", "D"}};
  };
  auto create = [](const fs::path& folder, const char* subfolder) {
    json a = {{"folder", folder.native()}, {"name", "nouveau"}, {"theme", "t"}};
    if (subfolder) a["subfolder"] = subfolder;
    return a;
  };
  const auto refused = [](const fs::path& link) { return "Écriture refusée : " + link.native() + " est un lien symbolique"; };
  struct Case {
    const char* command;
    json args;
    std::string error;  // "" when the write is done
  };
  const Case cases[] = {
      {"save_template_full", full(inputs / "5eme" / "Calcul" / "lnk.sty"), refused(inputs / "5eme" / "Calcul" / "lnk.sty")},
      {"save_template", plain(inputs / "5eme" / "Calcul" / "lnk.sty"), refused(inputs / "5eme" / "Calcul" / "lnk.sty")},
      {"save_template_full", full(inputs / "4eme" / "Calcul" / "victime.sty"), refused(inputs / "4eme")},
      {"save_template", plain(inputs / "4eme" / "Calcul" / "victime.sty"), refused(inputs / "4eme")},
      {"save_template_full", full(inputs / "4eme" / "Calcul" / "nouveau.sty"), refused(inputs / "4eme")},
      {"create_template", create(inputs, "4eme/Calcul"), refused(inputs / "4eme")},
      {"create_template", create(inputs / "4eme", "Fractions"), refused(inputs / "4eme")},
      {"create_template", create(inputs / "4eme" / "Calcul", nullptr), refused(inputs / "4eme")},
      {"save_template_full", full(inputs / "6eme" / "Calcul" / "commun.sty"), ""},
      {"create_template", create(inputs, "6eme/Calcul"), ""},
      {"save_template_full", full(inputs / "3eme" / "Calcul" / "nouveau.sty"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    if (c.error.empty()) ok(c.command, c.args);
    else EXPECT_EQ(fails(c.command, c.args), c.error);
  }
  EXPECT_EQ(read_file(outside / "victime.sty"), before);
  std::vector<std::string> out_there;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "dehors"))
    out_there.push_back(fs::relative(e.path(), dir.path() / "dehors").string());
  std::sort(out_there.begin(), out_there.end());
  EXPECT_EQ(out_there, (std::vector<std::string>{"5eme", "5eme/Calcul", "5eme/Calcul/victime.sty"}));
  for (const char* link : {"5eme/Calcul/lnk.sty", "4eme", "6eme", "3eme"}) EXPECT_TRUE(fs::is_symlink(inputs / link)) << link;
  EXPECT_EQ(parsed(shared / "6eme" / "Calcul" / "commun.sty").statement, "Nouveau");
  EXPECT_TRUE(fs::exists(shared / "6eme" / "Calcul" / "nouveau.sty"));
  EXPECT_EQ(parsed(inputs / "3eme-2026" / "Calcul" / "nouveau.sty").statement, "Nouveau");
  json again = create(inputs / "5eme" / "Calcul", nullptr);
  again["name"] = "lnk";
  EXPECT_EQ(fails("create_template", again), "Un template avec ce nom existe déjà");
}

TEST_F(TemplateFiles, SaveKeepsCountThemeAndHeaderAndDropsOldSections) {
  const fs::path p = inputs / "t.sty";
  tc::StyTemplate t = tc::example_template("Mon theme");
  t.version_count = 7;
  t.qcm = "ancien qcm";
  t.header = "\\usepackage{xfp}";
  write_file(p, tc::write_sty_template(t));

  for (json header : {json(nullptr), json(""), json("   ")}) {
    json args = {{"path", p.native()}, {"variables", "\\def\\n{1<=x<5 int}"}, {"enonce", "  \n Nouveau $\\n$ \n"},
                 {"reponse", "$\\n$"}, {"details", " D "}, {"header", header}};
    EXPECT_TRUE(ok("save_template", args).is_null());
    auto s = parsed(p);
    EXPECT_EQ(s.version_count, 7u);
    EXPECT_EQ(s.theme, "Mon theme");
    EXPECT_EQ(s.statement, "Nouveau $\\n$");
    EXPECT_EQ(s.details, "D");
    EXPECT_EQ(s.header, t.header) << header.dump();
    EXPECT_FALSE(s.qcm.has_value());
    ASSERT_EQ(s.variables.size(), 1u);
    EXPECT_EQ(s.variables[0].name, "n");
  }
  // Saving twice gives the same file (nothing drifts).
  json again = {{"path", p.native()}, {"variables", "\\def\\n{1<=x<5 int}"}, {"enonce", "a\nb"},
                {"reponse", "r"}, {"details", "d\ne"}, {"qcm", "q"}};
  ok("save_template", again);
  const std::string first = read_file(p);
  ok("save_template", again);
  EXPECT_EQ(read_file(p), first);

  const fs::path missing = inputs / "absent.sty";
  auto e = fails("save_template", {{"path", missing.native()}, {"variables", ""}, {"enonce", ""}, {"reponse", ""},
                                   {"details", ""}});
  EXPECT_EQ(e.rfind("Impossible de lire le template existant: ", 0), 0u) << e;
  EXPECT_FALSE(fs::exists(missing));
  write_file(inputs / "broken.sty", "pas un template");
  e = fails("save_template", {{"path", (inputs / "broken.sty").native()}, {"variables", ""}, {"enonce", ""},
                              {"reponse", ""}, {"details", ""}});
  EXPECT_EQ(e.rfind("Erreur de parsing du template existant: ", 0), 0u) << e;
  EXPECT_EQ(read_file(inputs / "broken.sty"), "pas un template");
}

// What the editor does: load a template, send every field back unchanged. Nothing of the file may
// change, whatever sections it has (multiple choice, HTML, empty HTML, header, TOML theme, blocks,
// lists, fractions, bounds).
TEST_F(TemplateFiles, LoadThenSaveWritesEveryTemplateBackByteForByte) {
  copy_bank();
  int seen = 0;
  for (const auto& e : fs::recursive_directory_iterator(inputs)) {
    if (e.path().extension() != ".sty") continue;
    ++seen;
    SCOPED_TRACE(e.path().string());
    const std::string before = read_file(e.path());
    json t = ok("load_template", {{"path", e.path().native()}});
    json args = {{"path", e.path().native()}, {"variables", t["rawVariables"]}, {"enonce", t["statement"]},
                 {"reponse", t["shortAnswer"]},  {"details", t["solution"]}};
    for (const char* key : {"qcm", "html", "header"}) args[key] = t.contains(key) ? t[key] : json(nullptr);
    ok("save_template", args);
    EXPECT_EQ(read_file(e.path()), before);
  }
  EXPECT_EQ(seen, 5);

  // An empty HTML section is kept only when the file has one: a file without it gets none.
  const fs::path p = inputs / "5eme" / "Fractions" / "addition.sty";
  const std::string before = read_file(p);
  json t = ok("load_template", {{"path", p.native()}});
  ok("save_template", {{"path", p.native()}, {"variables", t["rawVariables"]}, {"enonce", t["statement"]},
                       {"reponse", t["shortAnswer"]}, {"details", t["solution"]}, {"html", ""}});
  EXPECT_EQ(read_file(p), before);
}

TEST_F(TemplateFiles, SaveFullWritesEverySectionAndChecksTheCount) {
  const fs::path p = inputs / "full.sty";
  json args = {{"path", p.native()}, {"versionCount", 0},  {"theme", " Aires "}, {"variables", "\\def\\c[1, 2]"},
               {"enonce", "E"},      {"reponse", "R"},     {"details", "D"},     {"html", "<p>x</p>"}};
  ok("save_template_full", args);
  auto t = parsed(p);
  EXPECT_EQ(t.version_count, 0u);
  EXPECT_EQ(t.theme, "Aires");
  EXPECT_EQ(t.html, "<p>x</p>");
  EXPECT_FALSE(t.header.has_value());

  // The header of the file in place is kept when none is given; an unparsable file just has none.
  t.header = "\\usepackage{siunitx}";
  write_file(p, tc::write_sty_template(t));
  ok("save_template_full", args);
  EXPECT_EQ(parsed(p).header, t.header);
  write_file(p, "rien");
  ok("save_template_full", args);
  EXPECT_FALSE(parsed(p).header.has_value());

  for (json bad : {json(-1), json(4294967296LL), json(1.5), json("3")}) {
    json b = args;
    b["versionCount"] = bad;
    auto e = fails("save_template_full", b);
    EXPECT_NE(e.find("versionCount"), std::string::npos) << e;
  }
}

// The editor saves what load_template gave it, the theme being the name it shows: the file's
// whole metadata block stays; a theme the teacher changed replaces it.
TEST_F(TemplateFiles, SaveFullFromTheEditorKeepsTheMetadataBlock) {
  const fs::path p = inputs / "5eme" / "Fractions" / "egales.sty";
  write_file(p, "5\n%%\n\\def\\n{2<=x<9 int}\n%%\n%court\nSimplifier $\\dfrac{\\n}{2}$.\n%%\n%help\nOn divise.\n%%\n"
                "%qcm\n\n%%\n$1$\n%%\ncategorie = \"Nombres\"\ntheme_court = \"Fractions\"\n"
                "programme = \"5e\"\ntheme = \"Fractions égales\"\n");
  const auto before = parsed(p);
  ASSERT_NE(before.theme.find('='), std::string::npos) << "the fixture has a metadata block";
  json t = ok("load_template", {{"path", p.native()}});
  json args = {{"path", p.native()},          {"versionCount", t["versionCount"]}, {"theme", t["theme"]},
               {"variables", t["rawVariables"]}, {"enonce", t["statement"]},       {"reponse", t["shortAnswer"]},
               {"details", t["solution"]}};
  ok("save_template_full", args);
  auto after = parsed(p);
  EXPECT_EQ(after.theme, before.theme);
  EXPECT_EQ(after.statement, before.statement);
  EXPECT_EQ(after.header, before.header);

  args["theme"] = "Fractions";
  ok("save_template_full", args);
  EXPECT_EQ(parsed(p).theme, "Fractions");
}

// A drawn question carries its template's shown theme; its category field shows the category the
// template itself gives, before the one made from the folder name.
TEST_F(TemplateFiles, QuestionThemeMetadataTakesTheTemplatesOwnCategory) {
  const fs::path folder = inputs / "4eme" / "calcul_litteral";
  fs::create_directories(folder);
  tc::StyTemplate t = tc::example_template("categorie = \"Calcul littéral\"\ntheme = \"Développer\"");
  write_file(folder / "developper.sty", tc::write_sty_template(t));
  write_file(folder / "plain.sty", tc::write_sty_template(tc::example_template("Réduire")));
  struct Case {
    std::string raw, hint;
    json expected;
  };
  const Case cases[] = {
      {"Développer", (folder / "developper.sty").native(),
       {{"categorie", "Calcul littéral"}, {"themeCourt", "Développer"}, {"theme", "Développer"}}},
      // No category in the template: the folder gives it, as before.
      {"Réduire", (folder / "plain.sty").native(), {{"categorie", "Calcul Litteral"}, {"themeCourt", "Réduire"}, {"theme", "Réduire"}}},
      // The question's own category wins over both.
      {"categorie = \"Mon calcul\"", (folder / "developper.sty").native(), {{"categorie", "Mon calcul"}}},
      // A folder, a missing file or a path the check refuses: the folder name, nothing read.
      {"X", folder.native(), {{"categorie", "Calcul Litteral"}, {"themeCourt", "X"}, {"theme", "X"}}},
      {"X", (folder / "absent.sty").native(), {{"categorie", "Calcul Litteral"}, {"themeCourt", "X"}, {"theme", "X"}}},
      {"X", (folder / ".." / "calcul_litteral" / "developper.sty").native(), {{"categorie", "Calcul Litteral"}, {"themeCourt", "X"}, {"theme", "X"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw + " / " + c.hint);
    EXPECT_EQ(ok("parse_theme_metadata", {{"raw", c.raw}, {"folderHint", c.hint}}), c.expected);
  }
}

TEST_F(TemplateFiles, DeleteRemovesOnlyTemplatesOfTheTemplateFolders) {
  write_file(inputs / "a.sty", "x");
  write_file(inputs / "b.STY", "x");
  write_file(inputs / "c.tex", "x");
  fs::create_directories(inputs / "d.sty");
  const fs::path outside = dir.path() / "elsewhere" / "e.sty";
  write_file(outside, "x");
  // A bank named in the settings is a template folder too.
  const fs::path bank = dir.path() / "bank";
  write_file(bank / "f.sty", "x");
  write_file(root / "config" / "settings-paths.json",
             json{{"zr_templates_folders", json::array({{{"path", bank.native()}, {"label", "B"}, {"isDefault", false}}})}}
                 .dump());

  struct Case {
    fs::path path;
    std::string error_start;  // empty: deleted
  };
  const Case cases[] = {
      {inputs / "missing.tex", "Le template n'existe pas"},
      {inputs / "b.STY", "Seuls les fichiers .sty peuvent être supprimés"},
      {inputs / "c.tex", "Seuls les fichiers .sty peuvent être supprimés"},
      {inputs / "d.sty", "Impossible de supprimer le template: "},
      {outside, "Seuls les templates d'un dossier de templates peuvent être supprimés"},
      {inputs / "sub" / ".." / "a.sty", "Chemin invalide : traversée de répertoire interdite"},
      {inputs / "a.sty", ""},
      {bank / "f.sty", ""},
  };
  for (const auto& c : cases) {
    auto a = invoke("delete_template", {{"path", c.path.native()}});
    if (c.error_start.empty()) {
      EXPECT_TRUE(a.ok) << c.path << ": " << a.value.dump();
      EXPECT_FALSE(fs::exists(c.path));
    } else {
      ASSERT_FALSE(a.ok) << c.path;
      EXPECT_EQ(a.value.get<std::string>().rfind(c.error_start, 0), 0u) << c.path << ": " << a.value.dump();
    }
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(inputs / "d.sty"));
}

TEST_F(TemplateFiles, WebSocketDeletionAnnouncesTheDeletedPath) {
  auto events = record("ws-broadcast");
  const fs::path p = inputs / "gone.sty";
  write_file(p, "x");
  auto r = route("delete_template", {{"path", p.native()}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(fs::exists(p));
  auto seen = events->take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second["event"], "template_deleted");
  EXPECT_EQ(seen[0].second["data"], (json{{"path", p.native()}}));

  // A refused deletion broadcasts nothing.
  auto refused = route("delete_template", {{"path", p.native()}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Le template n'existe pas");
  EXPECT_EQ(events->take().size(), 1u);
}

}  // namespace
}  // namespace vz::test
