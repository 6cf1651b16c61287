// Listing, searching and colouring templates, through the dispatcher and the WebSocket router.
#include "tests/app/commands/templates/harness.hpp"

#include <map>

#include "core/template_creator/parser/sty_parser.hpp"

namespace vz::test {
namespace {

namespace tc = vz::template_creator;

// Starts from the example template and replaces its statement. With an empty `variables` the
// example's own declarations stay, otherwise the parsed ones replace them.
void write_template(const fs::path& p, const std::string& theme, const std::string& statement,
                    const std::string& variables = "") {
  auto t = tc::example_template(theme);
  t.statement = statement;
  if (!variables.empty()) {
    auto v = tc::parse_variables(variables);
    t.variables = v.variables;
  }
  write_file(p, tc::write_sty_template(t));
}

using TemplateListing = TemplatesHarness;

TEST_F(TemplateListing, ListsTheBankWithCategoriesCountsAndColours) {
  copy_bank();
  // The upper-case extension keeps this file out of the list, which the count of zero below
  // checks.
  write_file(inputs / "Casse.STY", "ignored");
  write_file(inputs / "notes.txt", "ignored");
  // Has the right extension but no valid content. It must still be listed, with an error theme and
  // zero counts, rather than be dropped.
  write_file(inputs / "6eme" / "Nombres_entiers" / "casse.sty", "pas un template");
  write_template(inputs / "6eme" / "Geometrie" / "Aires" / "rectangle.sty", "Aires", "Aire");
  write_template(inputs / "6eme" / "Geometrie" / "Aires" / "Deep" / "carre.sty", "Aires", "Aire");
  write_template(inputs / "racine.sty", "Racine", "R");

  json list = ok("list_templates_with_colors", {{"folder", inputs.native()}});
  std::vector<std::string> rel;
  for (const auto& e : list) rel.push_back(e["relativePath"]);
  EXPECT_TRUE(std::is_sorted(rel.begin(), rel.end()));
  EXPECT_EQ(std::count(rel.begin(), rel.end(), "Casse.STY"), 0);

  // Returns a copy of the entry. When nothing matches it records a failure and returns an empty
  // object, so the test goes on and reports the other cases too.
  auto find = [&](const std::string& r) {
    for (const auto& e : list)
      if (e["relativePath"] == r) return e;
    ADD_FAILURE() << "not listed: " << r;
    return json::object();
  };
  struct Case {
    std::string rel, category, compartment, theme;
  };
  // The category comes from the folders of the relative path. A file at the root takes its own
  // name, and one folder below the level is the category. With two folders the first is the
  // compartment, so 6eme/Geometrie/Aires/rectangle.sty gives Geometrie and Aires. The deeper
  // folder of carre.sty changes neither.
  const Case cases[] = {
      {"racine.sty", "racine.sty", "", "Racine"},
      {"5eme/Fractions/addition.sty", "Fractions", "", "Fractions"},
      {"6eme/Geometrie/Aires/rectangle.sty", "Aires", "Geometrie", "Aires"},
      {"6eme/Geometrie/Aires/Deep/carre.sty", "Aires", "Geometrie", "Aires"},
      {"4eme/Calcul_litteral/developpement.sty", "Calcul_litteral", "", "Developpement simple"},
      {"6eme/Nombres_entiers/casse.sty", "Nombres_entiers", "", "Erreur de parsing"},
  };
  for (const auto& c : cases) {
    json e = find(c.rel);
    EXPECT_EQ(e["category"], c.category) << c.rel;
    // Without a compartment the key itself must be absent, not present with an empty string.
    EXPECT_EQ(e.contains("compartment"), !c.compartment.empty()) << c.rel;
    if (!c.compartment.empty()) EXPECT_EQ(e["compartment"], c.compartment) << c.rel;
    EXPECT_EQ(e["theme"], c.theme) << c.rel;
    EXPECT_EQ(e["color"], templates::theme_color(c.theme)) << c.rel;
  }
  json add = find("5eme/Fractions/addition.sty");
  EXPECT_EQ(add["name"], "addition.sty");
  EXPECT_EQ(add["path"], (inputs / "5eme/Fractions/addition.sty").native());
  EXPECT_EQ(add["versionCount"], 12);
  EXPECT_EQ(add["variableCount"], 3);
  EXPECT_EQ(add["hasHeader"], false);
  EXPECT_EQ(find("4eme/Calcul_litteral/developpement.sty")["hasHeader"], true);
  EXPECT_EQ(find("3eme/Arithmetique/decomposition.sty")["variableCount"], 3);  // one variable, two blocks
  json broken = find("6eme/Nombres_entiers/casse.sty");
  EXPECT_EQ(broken["versionCount"], 0);
  EXPECT_EQ(broken["variableCount"], 0);
  // Keys in the record's order for the front end.
  std::vector<std::string> keys;
  // Uses invoke() because ok() converts the answer to nlohmann::json, which sorts object keys and
  // would hide the order checked here. The expected keys hold no compartment, since the first
  // entry has none, and no color, which belongs to the other listing command.
  auto first = invoke("list_templates", {{"folder", inputs.native()}}).value[0];
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "relativePath", "category", "theme", "versionCount",
                                            "variableCount", "hasHeader"}));

  json themes = ok("list_themes", {{"folder", inputs.native()}});
  json aires;
  for (const auto& t : themes)
    if (t["theme"] == "Aires") aires = t;
  // The two are rectangle.sty and carre.sty: they sit in different folders, but the count goes by
  // theme.
  EXPECT_EQ(aires, (json{{"theme", "Aires"}, {"count", 2}, {"color", templates::theme_color("Aires")}}));
  std::vector<std::string> names;
  for (const auto& t : themes) names.push_back(t["theme"]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Templates that cannot be parsed are grouped under their error theme instead of being left out
  // of the themes.
  EXPECT_NE(std::find(names.begin(), names.end(), "Erreur de parsing"), names.end());
}

// A bank copied from a Windows zip or USB stick: a folder and a file named in Windows-1252, a template
// written in it, and one broken template. Every list answers (no name hides the others), the names
// are shown readable, each template is found, opened and drawn through the path the list gives, and
// the broken one is marked with its reason.
TEST_F(TemplateListing, ABankCopiedFromWindowsIsListedSearchedAndOpened) {
  // The byte E8 is "è" in Windows-1252 but is not valid UTF-8 here, so the name cannot go into
  // JSON unchanged.
  const fs::path theme = inputs / "5eme" / "Th\xe8me";
  fs::create_directories(theme);
  // Here the legacy encoding is in the folder name alone; the template's text is UTF-8. The next
  // file has it in both its name and its text.
  write_template(theme / "aire.sty", "Aires", "Aire du carr\xc3\xa9 de c\xc3\xb4t\xc3\xa9 $\\a$");
  // Its text in Windows-1252 too: "Périmètre ..."
  write_file(inputs / "6eme" / "\xff\xfe.sty",
             "5\n%%\n\\def\\a{1<=x<10 int}\n%%\n%court\nP\xe9rim\xe8tre d'un carr\xe9 de c\xf4t\xe9 $\\a$\n%%\n%help\n%%\n%qcm\n%%\nR\n%%\nP\xe9rim\xe8tres");
  write_file(inputs / "6eme" / "casse.sty", "une seule section");

  const json listed = ok("list_templates", {{"folder", inputs.native()}});
  std::map<std::string, json> by_rel;
  // Keyed by the displayed path, so the size check below also fails if two files end up with the
  // same readable name.
  for (const auto& e : listed) by_rel[e["relativePath"]] = e;
  ASSERT_EQ(by_rel.size(), 3u) << listed.dump();
  const json aire = by_rel["5eme/Th\xc3\xa8me/aire.sty"];
  // The bytes FF FE read as "ÿþ" in Windows-1252, which is C3 BF C3 BE once written in UTF-8.
  const json latin = by_rel["6eme/\xc3\xbf\xc3\xbe.sty"];
  EXPECT_EQ(aire["category"], "Th\xc3\xa8me");
  EXPECT_EQ(latin["name"], "\xc3\xbf\xc3\xbe.sty");
  EXPECT_EQ(latin["theme"], "P\xc3\xa9rim\xc3\xa8tres");
  EXPECT_FALSE(latin.contains("error"));
  EXPECT_EQ(by_rel["6eme/casse.sty"]["theme"], "Erreur de parsing");
  // The text holds no %% separator, so the whole file counts as one section, and the reason says
  // so.
  EXPECT_TRUE(by_rel["6eme/casse.sty"]["error"].get<std::string>().starts_with("Format invalide: 1 sections trouvées"));

  EXPECT_EQ(ok("list_templates_with_colors", {{"folder", inputs.native()}}).size(), 3u);
  EXPECT_EQ(ok("list_templates_multi", {{"folders", {inputs.native()}}}).size(), 3u);
  EXPECT_TRUE(route("list_templates", {{"folder", inputs.native()}}).has_value());
  // The query is UTF-8 and lower case while the file holds "Périmètre" in Windows-1252. A match
  // needs the text to be decoded and its case folded first.
  json found = ok("search_templates", {{"folders", {inputs.native()}}, {"query", "p\xc3\xa9rim\xc3\xa8tre"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["path"], latin["path"]);
  // Both readable templates contain "carré", one stored in UTF-8 and one in Windows-1252, so one
  // query must reach both.
  EXPECT_EQ(ok("search_templates", {{"folders", {inputs.native()}}, {"query", "carr\xc3\xa9"}}).size(), 2u);

  // The path goes back exactly as the list gave it. Its readable form differs from the bytes on
  // disk, so the commands must map it back to the real file.
  for (const json& e : {aire, latin}) {
    SCOPED_TRACE(e.dump());
    json loaded = ok("load_template", {{"path", e["path"]}});
    EXPECT_EQ(loaded["name"], e["name"]);
    json drawn = ok("generate_from_template", {{"path", e["path"]}, {"count", 1}});
    EXPECT_NE(drawn["enonce"].get<std::string>().find("carr\xc3\xa9 de c\xc3\xb4t\xc3\xa9"), std::string::npos) << drawn.dump();
  }
  // The loaded statement is UTF-8 whatever the file's encoding, and the macro `\a` in it is left
  // unexpanded.
  EXPECT_EQ(ok("load_template", {{"path", latin["path"]}})["statement"], "P\xc3\xa9rim\xc3\xa8tre d'un carr\xc3\xa9 de c\xc3\xb4t\xc3\xa9 $\\a$");
}

TEST_F(TemplateListing, FolderErrorsAndLinkLoops) {
  write_file(inputs / "file.txt", "x");
  const std::string missing = (inputs / "nope").native();
  // A missing folder, a path that is a file and an empty path have separate messages, compared in
  // full.
  EXPECT_EQ(fails("list_templates", {{"folder", missing}}), "Le dossier n'existe pas: " + missing);
  EXPECT_EQ(fails("list_themes", {{"folder", (inputs / "file.txt").native()}}),
            "Le chemin n'est pas un dossier: " + (inputs / "file.txt").native());
  EXPECT_EQ(fails("list_templates", {{"folder", ""}}), "Chemin vide");

  // A folder link back to an ancestor does not make the scan loop.
  write_template(inputs / "a" / "t.sty", "T", "S");
  // `a/loop` points back to `inputs`. A scan that followed it would meet the same file again as
  // a/loop/a/t.sty and so on, so one entry is expected.
  fs::create_directory_symlink(inputs, inputs / "a" / "loop");
  json list = ok("list_templates", {{"folder", inputs.native()}});
  ASSERT_EQ(list.size(), 1u) << list.dump(2);
  EXPECT_EQ(list[0]["relativePath"], "a/t.sty");
}

TEST_F(TemplateListing, MultiFoldersDropDuplicatesAndBadFolders) {
  copy_bank();
  const auto sub = (inputs / "5eme").native();
  // The input mixes a repeated folder, an empty path, a missing folder and a subfolder of the
  // first. The bad ones are skipped without an error, and the overlapping ones add nothing to the
  // five templates of the bank.
  json list = ok("list_templates_multi",
                 {{"folders", {inputs.native(), "", (inputs / "nope").native(), inputs.native(), sub}}});
  std::set<std::string> paths;
  // insert() reports false for a path already in the set, so a template listed twice fails here by
  // name.
  for (const auto& e : list) EXPECT_TRUE(paths.insert(e["path"]).second) << e["path"];
  EXPECT_EQ(list.size(), 5u);
  for (const auto& e : list)
    if (e["name"] == "addition.sty") EXPECT_EQ(e["relativePath"], "5eme/Fractions/addition.sty");  // first folder kept
  EXPECT_EQ(ok("list_templates_multi", {{"folders", json::array()}}), json::array());
  // Even when no folder is usable the answer is an empty array, whereas the single-folder command
  // fails on the same paths.
  EXPECT_EQ(ok("list_templates_multi", {{"folders", {"", (inputs / "nope").native()}}}), json::array());
}

TEST_F(TemplateListing, SearchIgnoresCaseButNotAccents) {
  write_template(inputs / "A" / "lower.sty", "Calcul", "calculer la moyenne");
  write_template(inputs / "A" / "accent.sty", "Calcul", "Le même nombre");
  write_template(inputs / "A" / "perimetre-nom.sty", "Calcul", "Rien ici");
  // The statement has no match, so this file can be found through its variable declaration alone.
  write_template(inputs / "A" / "decl.sty", "Calcul", "Rien", "\\def\\u[metre, litre]");
  write_template(inputs / "A" / "space.sty", "Calcul", "unemoyenne");
  // Contains the searched word twice but does not parse, so it must not appear among the results.
  write_file(inputs / "A" / "broken.sty", "moyenne moyenne");

  auto names = [&](const std::string& q) {
    std::vector<std::string> out;
    // The same folder is given twice, so a template that was not deduplicated would show up as a
    // repeated name in `out`.
    for (const auto& e : ok("search_templates", {{"folders", {inputs.native(), inputs.native()}}, {"query", q}}))
      out.push_back(e["name"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("MOYENNE"), (V{"lower.sty", "space.sty"}));
  EXPECT_EQ(names(" moyenne"), (V{"lower.sty"}));  // the space before the word is part of the query
  EXPECT_EQ(names("MÊME"), (V{"accent.sty"}));      // upper-case accented letters fold to lower case
  EXPECT_EQ(names("meme"), V{});                    // accents are kept
  EXPECT_EQ(names("perimetre"), V{});               // file names are not searched
  EXPECT_EQ(names("LITRE"), (V{"decl.sty"}));       // declarations are
  // A query of blanks finds nothing, although the space in " moyenne" above does count as part of
  // the query.
  EXPECT_EQ(names("   "), V{});
  json hit = ok("search_templates", {{"folders", {inputs.native()}}, {"query", "Moyenne"}});
  ASSERT_FALSE(hit.empty());
  EXPECT_EQ(hit[0]["color"], templates::theme_color("Calcul"));
}

TEST_F(TemplateListing, DefaultFolderAndColours) {
  // A missing, null or blank setting falls back to the `inputs` folder of the workspace.
  for (json arg : {json::object(), json{{"configuredPath", nullptr}}, json{{"configuredPath", "  "}}})
    EXPECT_EQ(ok("get_templates_folder", arg), (root / "inputs").native()) << arg.dump();
  // A setting that is not blank comes back untouched, leading space included, and the folder need
  // not exist.
  EXPECT_EQ(ok("get_templates_folder", {{"configuredPath", " /mes/templates"}}), " /mes/templates");
  auto ws = route("get_templates_folder", json::object());
  ASSERT_TRUE(ws.has_value());
  EXPECT_EQ(*ws, (root / "inputs").native());

  // These exact values pin the mapping from name to colour, so a change of hash or palette fails
  // here. The empty theme has a colour too.
  EXPECT_EQ(templates::theme_color(""), "#bd2828");
  EXPECT_EQ(templates::theme_color("abc"), "#1f3fdf");
  EXPECT_EQ(templates::palette_color("abc", 0), "#6D4C41");
  const std::string palette_start = templates::palette_color("Fractions", 0);
  // Index 36 must come round to the colour of index 0, while index 1 must give a different one.
  EXPECT_EQ(templates::palette_color("Fractions", 36), palette_start);
  EXPECT_NE(templates::palette_color("Fractions", 1), palette_start);
}

// Through the router the same record has its keys in alphabetical order, unlike the direct answer,
// which keeps the order of the record. The entry checked has no compartment, so that key must be
// missing here too.
TEST_F(TemplateListing, WebSocketListingHasSortedKeysWithoutAbsentCompartment) {
  copy_bank();
  auto r = route("list_templates", {{"folder", inputs.native()}});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 5u);
  std::vector<std::string> keys;
  for (auto it = (*r)[0].begin(); it != (*r)[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "hasHeader", "name", "path", "relativePath", "theme",
                                            "variableCount", "versionCount"}));
  auto themes = route("list_themes", {{"folder", inputs.native()}});
  ASSERT_TRUE(themes.has_value());
  // "color" sorts before "count" and "theme", so finding it first shows that the keys are sorted
  // here as well.
  EXPECT_EQ((*themes)[0].begin().key(), "color");
  // An absent argument comes back as an error value naming the field, not as an empty list.
  auto missing = route("list_themes", json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Missing required field: folder");
}

}  // namespace
}  // namespace vz::test
