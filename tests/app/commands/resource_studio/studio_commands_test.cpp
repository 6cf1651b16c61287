// The resource studio commands as the front end calls them, without LuaLaTeX.
#include "tests/app/commands/resource_studio/harness.hpp"

#include <cctype>
#include <fstream>

#include "app/commands/resource_studio/resource_studio.hpp"
#include "core/latex/model_builder.hpp"

namespace test = vz::test;

using namespace vz::resource_studio;
using namespace vz::resource_studio::testing;

namespace {

// The bare text of the traversal refusal. Several commands put their own prefix before it, so the
// tests below concatenate it rather than repeat it.
constexpr std::string_view kTraversal = "Chemin invalide : traversée de répertoire interdite";

// Parsed afresh on each call, so a test may change its copy without touching another's.
json recipe_json() { return json::parse(test::read_file(Studio::fixture("cartes.json"))); }

}  // namespace

// ---------------------------------------------------------------------------------------------- recipe files

TEST_F(Studio, RecipeFilesSaveListLoadAndDeleteOnlyRecipes) {
  // This folder does not exist yet: the first save has to create it.
  const fs::path folder = dir / "recettes";
  json recipe = recipe_json();
  const std::string saved = ok("save_document_recipe", {{"folder", folder.native()}, {"name", "Fiches de révision"},
                                                        {"recipe", recipe}});
  // The file name is folded from the given name: accents dropped, capitals lowered, spaces turned
  // into hyphens.
  EXPECT_EQ(fs::path(saved).filename(), "fiches-de-revision.json");
  EXPECT_EQ(json::parse(test::read_file(saved)), recipe);
  // Pins the layout on disk: two-space indentation, and "name" as the first key of the manifest.
  // Sorted keys would put "containerFields" before it.
  EXPECT_NE(test::read_file(saved).find("\n  \"manifest\": {\n    \"name\": \"Cartes simples\","), std::string::npos);
  // Nothing in " !! " can serve in a file name, so the save falls back to a default stem instead
  // of failing.
  ok("save_document_recipe", {{"folder", folder.native()}, {"name", " !! "}, {"recipe", recipe}});
  EXPECT_TRUE(fs::exists(folder / "recette.json"));

  // The manifest name differs from the file name "autre" on purpose: the list below must show the
  // manifest's. It is in lower case to test the sort, as in plain byte order "C" (67) would come
  // before "a" (97).
  recipe["manifest"]["name"] = "a premier";
  ok("save_document_recipe", {{"folder", folder.native()}, {"name", "autre"}, {"recipe", recipe}});
  test::write_file(folder / "notes.txt", "x");
  test::write_file(folder / "CAPS.JSON", test::read_file(saved));
  test::write_file(folder / "bad.json", "{");
  // The folder now holds six files and three are listed. The text file is passed over, CAPS.JSON
  // too although its content is a valid recipe (the extension is matched by case), and bad.json is
  // skipped without failing the whole list.
  json list = ok("list_document_recipes", {{"folder", folder.native()}});
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["name"], "a premier");  // "a premier" < "cartes simples" (twice, folder order)
  EXPECT_EQ(list[1]["name"], "Cartes simples");
  EXPECT_EQ(list[0]["containerFields"], json({"enonce", "reponse", "theme"}));
  EXPECT_EQ(list[0].begin().key(), "containerFields");  // generic json: keys sorted after the answer
  // An empty path, a missing folder and a path that climbs all list as empty, where loading from
  // an empty path is an error.
  for (const char* f : {"", "/nonexistent/folder", "../x"})
    EXPECT_EQ(ok("list_document_recipes", {{"folder", f}}), json::array()) << f;

  json loaded = ok("load_document_recipe", {{"path", saved}});
  EXPECT_EQ(loaded["manifest"]["name"], "Cartes simples");
  EXPECT_EQ(error("load_document_recipe", {{"path", ""}}), "Chemin de recette invalide : Chemin vide");
  std::string broken = test::read_file(saved);
  // The 10 replaced characters are the key with its two quotes. The file stays well-formed JSON,
  // so the refusal comes from the missing field and not from the syntax.
  broken.replace(broken.find("\"warnings\""), 10, "\"warnung\"");
  test::write_file(folder / "broken.json", broken);
  EXPECT_TRUE(error("load_document_recipe", {{"path", (folder / "broken.json").native()}})
                  .starts_with("Recette JSON invalide : missing field `warnings`"));

  // Deleting touches recipe files only.
  const fs::path other = dir / "cours.tex";
  test::write_file(other, "\\documentclass{article}");
  // Two separate guards are tried: the extension, which stops the .tex file, then the content,
  // which stops a .json file that does not parse as a recipe.
  EXPECT_EQ(error("delete_document_recipe", {{"path", other.native()}}),
            "Chemin de recette invalide : seul un fichier de recette .json peut être supprimé");
  EXPECT_EQ(error("delete_document_recipe", {{"path", (folder / "bad.json").native()}}),
            "Impossible de supprimer la recette : ce fichier n'est pas une recette");
  // An error message alone would not prove that nothing was removed, so both files are looked for
  // again.
  EXPECT_TRUE(fs::exists(other) && fs::exists(folder / "bad.json"));
  EXPECT_EQ(error("delete_document_recipe", {{"path", (folder / "gone.json").native()}}),
            "Impossible de supprimer la recette : No such file or directory");
  EXPECT_TRUE(invoke("delete_document_recipe", {{"path", saved}}).ok);
  EXPECT_FALSE(fs::exists(saved));
}

// ---------------------------------------------------------------------------------------------- uploads

TEST_F(Studio, UploadedDocumentsByExtension) {
  // One message covers a PDF with too little text, one that is not readable text and one that does
  // not exist.
  const std::string pdf_msg =
      "Le PDF est binaire : l'extraction de texte n'est pas disponible en v1. Fournissez plutôt le fichier source "
      ".tex/.sty (haute fidélité), ou copiez-collez le code LaTeX du document.";
  // Sits just over the least text a PDF must yield: 15 characters of command, 1 space and 17
  // digits make 33, which passes. The case that drops the first character has 32 and is refused.
  const std::string body = "\\section{Cours} 12345678901234567";  // 33 printable characters
  ASSERT_EQ(body.size(), 33u);
  struct Case {
    std::string name;
    std::string bytes;  // "-" : no file
    std::string type, fidelity, error;
  };
  // The type follows the extension whatever its capitals, and names without a known one are taken
  // as tex with medium fidelity. ".tex" is among those, because a name made of a leading dot and
  // nothing else before it has no extension. The 80 blanks of blancs.pdf do not count as text. The
  // size bound is 4 << 20 = 4194304 bytes, so the two last files exceed it by one.
  const Case cases[] = {
      {"Devoir.TEX", body, "tex", "high", ""},
      {"theme.STY", body, "sty", "high", ""},
      {"notes.txt", body, "tex", "medium", ""},
      {"sans_extension", body, "tex", "medium", ""},
      {"cours.final.md", body, "tex", "medium", ""},
      {".tex", body, "tex", "medium", ""},
      {"texte.pdf", body, "pdf", "low", ""},
      {"court.pdf", body.substr(1), "", "", pdf_msg},
      {"blancs.pdf", std::string(40, '\r') + std::string(40, '\t'), "", "", pdf_msg},
      {"compresse.pdf", std::string("%PDF-1.5\n\xff\xfe\x80 stream"), "", "", pdf_msg},
      {"x.pdf", "-", "", "", pdf_msg},
      {"photo.PNG", "-", "", "",
       "Format image (« photo.PNG ») non pris en charge en v1. Fournissez un fichier .tex/.sty (haute fidélité) ou un PDF."},
      {"cours.docx", std::string("PK\x03\x04\xff\xfe", 6), "", "",
       "Impossible de lire le fichier « cours.docx » comme texte : le contenu n'est pas du texte UTF-8 valide. "
       "Fournissez un fichier .tex/.sty."},
      {"x.tex", "-", "", "",
       "Impossible de lire le fichier « x.tex » comme texte : No such file or directory. Fournissez un fichier .tex/.sty."},
      // A document past the studio's bound is refused before it is read, whatever it holds.
      {"zeros.tex", std::string((4u << 20) + 1, '\0'), "", "",
       "Fichier trop volumineux pour le studio : « zeros.tex » fait 4194305 octets, au plus 4 Mio. Fournissez le "
       "fichier source .tex/.sty du document."},
      {"gros.pdf", std::string((4u << 20) + 1, 'a'), "", "",
       "Fichier trop volumineux pour le studio : « gros.pdf » fait 4194305 octets, au plus 4 Mio. Fournissez le "
       "fichier source .tex/.sty du document."},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    // With "-" the file is left out. The image is then refused on its name alone, while x.tex
    // shows the system's reason for a failed read.
    if (c.bytes != "-") test::write_file(p, c.bytes);
    auto a = invoke("read_uploaded_document", {{"filePath", p.native()}});
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << c.name << json(a.value).dump();
      // The whole object is compared, so an added or missing field fails the case, and the content
      // must come back byte for byte.
      EXPECT_EQ(json(a.value), json({{"fileName", c.name}, {"fileType", c.type}, {"content", c.bytes},
                                     {"fidelity", c.fidelity}}))
          << c.name;
    } else {
      EXPECT_EQ(json(a.value), c.error) << c.name;
    }
  }
  // The two dots lie inside a file name and climb nowhere, yet the path is refused: the check is
  // on the characters, not on whole path components.
  EXPECT_EQ(error("read_uploaded_document", {{"filePath", (dir / "cours..tex").native()}}), kTraversal);
  EXPECT_EQ(error("read_uploaded_document", {{"filePath", ""}}), "Chemin vide");
}

// ---------------------------------------------------------------------------------------------- model tools

TEST_F(Studio, ShippedModelsInspectAsUsableWithTheirCapacityAndKind) {
  // Counts the models really inspected. Without it, a folder with no .tex file would let the test
  // pass having checked nothing.
  std::size_t seen = 0;
  for (const auto& e : fs::directory_iterator(resources / "templates")) {
    if (e.path().extension() != ".tex") continue;
    ++seen;
    json r = ok("inspect_tex_model", {{"templatePath", e.path().native()}});
    EXPECT_TRUE(r["usable"]) << e.path();
    const std::string name = e.path().stem().string();
    // Shipped file names state what the inspection must find: modele_questionnaire_enum_5 gives a
    // capacity of 5 after the last underscore, and the detected kind must occur somewhere in the
    // name. Renaming a model or changing its slots breaks this test unless both are done together.
    const auto underscore = name.rfind('_');
    // This name ends in letters, so `std::stoul` would throw on its suffix. It still has to be
    // reported as usable.
    if (name != "modele_ZR") {
      EXPECT_EQ(r["capacity"], std::stoul(name.substr(underscore + 1))) << name;
      EXPECT_NE(name.find(r["detectedKind"].get<std::string>()), std::string::npos) << name;
      // The two commands must agree on the capacity, since a page may ask either.
      EXPECT_EQ(ok("model_question_capacity", {{"templatePath", e.path().native()}}), r["capacity"]);
    }
  }
  EXPECT_GT(seen, 10u);
  EXPECT_EQ(error("inspect_tex_model", {{"templatePath", ""}}), "Chemin du modèle invalide : Chemin vide");
  // The same empty path gets a different prefix from each command, and the missing file below a
  // different wording too; both texts are pinned.
  EXPECT_EQ(error("model_question_capacity", {{"templatePath", ""}}), "Chemin invalide : Chemin vide");
  EXPECT_EQ(error("inspect_tex_model", {{"templatePath", "/a/../b.tex"}}),
            "Chemin du modèle invalide : " + std::string(kTraversal));
  const std::string missing = (dir / "absent.tex").native();
  EXPECT_EQ(error("inspect_tex_model", {{"templatePath", missing}}),
            "Impossible de lire le modèle « absent.tex » : No such file or directory");
  EXPECT_EQ(error("model_question_capacity", {{"templatePath", missing}}),
            "Impossible de lire le modèle " + missing + ": No such file or directory");
}

TEST_F(Studio, FixedTexCommandsReadTheirArguments) {
  // The key "extra" is not a front matter field; its presence must not make the call fail.
  const json front = {{"titre", "T"}, {"sousTitre", "S"}, {"consigne", "C"}, {"date", "D"}, {"extra", 1}};
  json tex = ok("build_fixed_tex", {{"recipe", recipe_json()}, {"count", 2}, {"frontMatter", front}});
  EXPECT_NE(tex.get<std::string>().find("Carte 2 (%theme2)} %question2"), std::string::npos);
  // Three numbers the argument reader refuses before the command runs: a negative one, 2^32, which
  // is one past the largest unsigned 32-bit value, and a float, even though 3.0 has no fraction.
  for (json count : {json(-1), json(4294967296LL), json(3.0)})
    EXPECT_TRUE(error("build_fixed_tex", {{"recipe", recipe_json()}, {"count", count}, {"frontMatter", front}})
                    .starts_with("invalid args `count` for command `build_fixed_tex`"))
        << count;
  EXPECT_TRUE(error("build_fixed_tex", {{"recipe", recipe_json()}, {"count", 2}})
                  .starts_with("invalid args `frontMatter` for command `build_fixed_tex`"));
  // Zero does pass the argument reader and is refused by the command itself, hence the plain
  // message without "invalid args". Reaching it also shows that the front matter may come as an
  // array of its four values in order.
  EXPECT_EQ(error("build_fixed_tex", {{"recipe", recipe_json()}, {"count", 0}, {"frontMatter", {"a", "b", "c", "d"}}}),
            "Le nombre d'items doit être au moins 1.");
  // The items come in reverse order, so slot 2 receives "deux" only if items are matched by `num`
  // and not by position. The underscore of "B_2" must come out escaped, as LaTeX rejects a bare
  // one in text.
  json filled = ok("populate_fixed_tex", {{"fixedTex", tex}, {"items", json::array({item(2, "deux", "B_2"), item(1, "un")})}});
  EXPECT_NE(filled.get<std::string>().find("Carte 2 (B\\_2)} deux"), std::string::npos);
  // An item given as an array must have its six values; this one has five, and the message names
  // the expected count.
  EXPECT_TRUE(error("populate_fixed_tex", {{"fixedTex", "x"}, {"items", json::array({{1, "t", "e", "r", "d"}})}})
                  .find("struct ResourceItemDto with 6 elements") != std::string::npos);
}

TEST_F(Studio, ImportCopiesUsableModelsUnderFreeNames) {
  // Shared between the test and the picker kept in the application state, so the test changes the
  // user's choice between two calls. While it holds no value, the dialog counts as cancelled.
  auto picked = std::make_shared<std::optional<std::string>>();
  app->state().manage(std::make_shared<ModelFilePicker>(ModelFilePicker{
      [picked]() -> std::expected<std::optional<std::string>, std::string> { return *picked; }}));

  json cancelled = ok("import_tex_model", json::object());
  // Cancelling is a successful answer, not an error. The text comparison requires the unused
  // fields to be present as null.
  EXPECT_EQ(cancelled.dump(), R"({"cancelled":true,"destPath":null,"imported":false,"name":null,"report":null})");

  const fs::path src = dir / "Mon Modele.tex";
  const std::string model = "%metadata\n%question1 %reponse1\n%question2 \xC3\xA9t\xC3\xA9\n";
  test::write_file(src, model);
  *picked = src.native();
  const fs::path dest = dir / "modeles";
  json first = ok("import_tex_model", {{"destFolder", dest.native()}});
  // The same file is imported twice: the second copy takes the suffix _2 instead of overwriting
  // the first or reusing it.
  json second = ok("import_tex_model", {{"destFolder", dest.native()}});
  EXPECT_TRUE(first["imported"]);
  EXPECT_EQ(first["name"], "mon-modele.tex");
  EXPECT_EQ(second["name"], "mon-modele_2.tex");
  // The capacity comes from the slots %question1 and %question2; the answer slot adds nothing.
  EXPECT_EQ(first["report"]["capacity"], 2);
  EXPECT_EQ(test::read_file(dest / "mon-modele_2.tex"), model);
  EXPECT_EQ(fs::path(second["destPath"].get<std::string>()), dest / "mon-modele_2.tex");
  // A file that appears under the next name is never replaced.
  test::write_file(dest / "mon-modele_3.tex", "someone else's");
  // Asking for a name creates nothing: _2 and _3 are taken, so _4 is offered here and is still
  // free for the import that follows.
  EXPECT_EQ(unique_model_file_name(dest, "Mon Modele"), "mon-modele_4.tex");
  EXPECT_EQ(ok("import_tex_model", {{"destFolder", dest.native()}})["name"], "mon-modele_4.tex");
  EXPECT_EQ(test::read_file(dest / "mon-modele_3.tex"), "someone else's");
  EXPECT_EQ(unique_model_file_name(dest, "!!"), "modele.tex");
  // No file with a leading dot, such as a temporary one used during a copy, may stay behind in the
  // models folder.
  for (const auto& e : fs::directory_iterator(dest)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  // Blank destination: the workspace's models folder.
  json def = ok("import_tex_model", {{"destFolder", "   "}});
  // The suffix starts again from nothing, because free names are looked for in the destination
  // folder alone.
  EXPECT_EQ(fs::path(def["destPath"].get<std::string>()), dir / "ws" / "resources" / "templates" / "mon-modele.tex");
  // A folder the model would be copied into is checked by the parameter reader, before the dialog.
  EXPECT_EQ(error("import_tex_model", {{"destFolder", "/tmp/../x"}}),
            "invalid args `destFolder` for command `import_tex_model`: " + std::string(kTraversal));

  // A model without slots is audited, not copied, and no folder is made.
  const fs::path empty = dir / "vide.tex";
  test::write_file(empty, "\\documentclass{article}");
  *picked = empty.native();
  // The refusal is a successful answer with `imported` false, so the page can show the report. The
  // name is the source's own, as no copy was named.
  json refused = ok("import_tex_model", {{"destFolder", (dir / "nouveau").native()}});
  EXPECT_FALSE(refused["imported"]);
  EXPECT_EQ(refused["name"], "vide.tex");
  EXPECT_TRUE(refused["report"]["problems"][0].get<std::string>().starts_with("Aucun emplacement de question"));
  EXPECT_FALSE(fs::exists(dir / "nouveau"));

  // The byte E9 is "é" in Latin-1 but is not valid UTF-8 before a "t". The slot is there so that
  // the encoding is the one reason to refuse.
  test::write_file(dir / "latin1.tex", "%question1 \xE9t\xE9");
  *picked = (dir / "latin1.tex").native();
  EXPECT_EQ(error("import_tex_model", json::object()),
            "Impossible de lire le modèle « latin1.tex » : le fichier n'est pas un texte UTF-8 valide");
}

// A model brings the files it names beside it (a header, its package, its pictures, with their
// subfolders and the files its header names), and says which it could not bring: picked in the
// window's native dialog, or named by the browser host's own dialog (no native one there).
TEST_F(Studio, ImportBringsTheFilesTheModelNamesBesideIt) {
  const fs::path from = dir / "Partage" / "Mes modèles";
  // The picture is named without its extension and by the header, not by the model: bringing it
  // takes reading the header and finding the .png.
  test::write_file(from / "entete.tex", "\\includegraphics{images/blason}\n");
  test::write_file(from / "images" / "blason.png", "PNG");
  test::write_file(from / "macollege.sty", "\\ProvidesPackage{macollege}\n");
  test::write_file(from / "logo élève.jpg", "JPG");
  test::write_file(from / "voisin-non-nomme.tex", "rien");
  // Covers the kinds of reference: a package beside the model, one that is not there (amsmath), a
  // name with a space and accents, a commented-out input, a file that is missing and one outside
  // the folder.
  const std::string model = "\\documentclass{article}\n\\usepackage{amsmath,macollege}\n\\begin{document}\n"
                            "\\input{entete}\\includegraphics[width=1cm]{logo élève.jpg}\n% \\input{commente}\n"
                            "\\input{pied}\\input{../commun/x}\n%question1 %reponse1\n\\end{document}\n";
  test::write_file(from / "mon modele.tex", model);
  // The browser round runs first, while no picker is registered, so it can succeed through
  // `sourcePath` alone. After the second round the picker stays in the application state.
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "fenêtre" : "navigateur");
    const fs::path dest = dir / (window ? "modeles-fenetre" : "modeles-navigateur");
    json args = {{"destFolder", dest.native()}};
    if (window)
      app->state().manage(std::make_shared<ModelFilePicker>(ModelFilePicker{
          [&]() -> std::expected<std::optional<std::string>, std::string> { return (from / "mon modele.tex").native(); }}));
    else
      args["sourcePath"] = (from / "mon modele.tex").native();
    json r = ok("import_tex_model", args);
    ASSERT_TRUE(r["imported"]) << r.dump(2);
    EXPECT_EQ(fs::path(r["destPath"].get<std::string>()), dest / "mon-modele.tex");
    EXPECT_EQ(test::read_file(dest / "mon-modele.tex"), model);
    // The order matters: the files the model names come first, and the picture found through the
    // header comes last, with its subfolder kept.
    EXPECT_EQ(r["broughtFiles"], json({"macollege.sty", "entete.tex", "logo élève.jpg", "images/blason.png"})) << r.dump(2);
    EXPECT_EQ(test::read_file(dest / "images" / "blason.png"), "PNG");
    EXPECT_EQ(test::read_file(dest / "logo élève.jpg"), "JPG");
    // Lying beside the model is not enough; a file has to be named to be copied.
    EXPECT_FALSE(fs::exists(dest / "voisin-non-nomme.tex"));
    // The commented-out input and amsmath appear in neither list: the first is not a reference,
    // and the second is not reported as missing.
    EXPECT_EQ(r["filesLeft"], json({"pied : introuvable à côté du modèle",
                                    "../commun/x : hors du dossier du modèle, à placer à la main"}))
        << r.dump(2);
  }
  // The browser host's path is checked as every path the page sends.
  EXPECT_EQ(error("import_tex_model", {{"sourcePath", (from / ".." / "x.tex").native()}}),
            "Chemin du fichier choisi invalide : " + std::string(kTraversal));
}

TEST_F(Studio, ImportWithoutNativeDialogFails) {
  // The application state holds no picker here, so the command cannot ask for a file, and an
  // answer of "cancelled" would hide that.
  EXPECT_TRUE(error("import_tex_model", json::object())
                  .starts_with("Erreur lors de l'ouverture du sélecteur de fichier : "));
}

// ---------------------------------------------------------------------------------------------- compilation

TEST_F(Studio, ModelCompileRefusalsComeBeforeAnyFile) {
  const fs::path model = dir / "douze.tex";
  std::string text = "\\documentclass{article}\\begin{document}%metadata\n";
  // Writes twelve numbered slots, so the model's capacity is exactly 12 and 13 items are one too
  // many.
  for (int i = 1; i <= 12; ++i) text += "%question" + std::to_string(i) + " %reponse" + std::to_string(i) + "\n";
  test::write_file(model, text + "\\end{document}");
  const fs::path out = dir / "sortie";
  // Gives a complete set of arguments, then lets `extra` override or add some, so each refusal
  // below differs from a good call by what it names. The compiler path stays empty because no call
  // gets that far.
  auto args = [&](json items, json extra = json::object()) {
    json a = {{"templatePath", model.native()}, {"items", std::move(items)}, {"resourceName", "Fiche"},
              {"outputDir", out.native()},      {"lualatexPath", ""},        {"openAfter", false}};
    a.update(extra);
    return a;
  };
  EXPECT_EQ(error("compile_model_with_items", args(items(13))),
            "Le modèle sélectionné ne supporte que 12 question(s), mais la ressource en compte 13. Choisissez un modèle "
            "compatible (capacité >= 13).");
  EXPECT_EQ(error("compile_model_with_items", args(items(1), {{"templatePath", ""}})),
            "Chemin du modèle invalide : Chemin vide");
  // The output folder is checked by the parameter reader, as every folder a command writes into.
  EXPECT_EQ(error("compile_model_with_items", args(items(1), {{"templatePath", ""}, {"outputDir", "a/../b"}})),
            "invalid args `outputDir` for command `compile_model_with_items`: " + std::string(kTraversal));
  EXPECT_EQ(error("compile_model_with_items", args(items(1), {{"imagePath", (dir / "absent").native()}})),
            "Image introuvable : " + (dir / "absent").native());
  // The file exists, so the refusal is about its name: "%" starts a comment in TeX and would cut
  // off the rest of the line.
  test::write_file(dir / "100%.png", "x");
  EXPECT_TRUE(error("compile_model_with_items", args(items(1), {{"stickerPath", (dir / "100%.png").native()}}))
                  .starts_with("Chemin d'image refusé"));
  // A model without slots takes at most 20 items: none is left out silently.
  test::write_file(dir / "libre.tex", "\\documentclass{article}\\begin{document}%questions\\end{document}");
  EXPECT_TRUE(error("compile_model_with_items", args(items(21), {{"templatePath", (dir / "libre.tex").native()}}))
                  .starts_with("La ressource compte 21 items"));
  // The folder is still absent after all these refusals, so a refused call leaves nothing to clean
  // up.
  EXPECT_FALSE(fs::exists(out));

  // Turns the arguments into those of the generated model command: a kind and a base template take
  // the place of `templatePath`, which is removed.
  auto gen = [&](const std::string& kind, int n) {
    json a = args(items(n), {{"modelKind", kind}, {"baseTemplatePath", (resources / "templates" / "modele_ZR.tex").native()}});
    a.erase("templatePath");
    return a;
  };
  // The layout rule's own text (model_builder_test reads it), passed on unchanged.
  EXPECT_EQ(error("compile_generated_model_with_items", gen("Diaporama", 2)), vz::latex::parse_model_kind("Diaporama").error());
  // The upper bound depends on the kind: 20 here and 100 for "partage" below, where the empty list
  // checks the lower bound.
  EXPECT_EQ(error("compile_generated_model_with_items", gen("revelation", 21)),
            "Nombre de questions invalide : 21 (attendu entre 1 et 20 pour ce type de modèle).");
  EXPECT_EQ(error("compile_generated_model_with_items", gen("partage", 0)),
            "Nombre de questions invalide : 0 (attendu entre 1 et 100 pour ce type de modèle).");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Studio, WithoutLualatexTheResultSaysSoAndTheTexStays) {
  // Neither level exists, so the command has to create the nested folder.
  const fs::path out = dir / "a" / "b";
  const std::string missing = (dir / "bin" / "lualatex").native();
  // An empty document is still written, and a stem without usable characters becomes "ressource".
  json r = ok("compile_resource", {{"texContent", ""}, {"outputDir", out.native()}, {"fileStem", "  ?? "},
                                   {"lualatexPath", missing}, {"openAfter", false}});
  // A missing compiler is not a command error: the answer is successful and carries `success`
  // false, with the path of the .tex that was kept.
  EXPECT_FALSE(r["success"]);
  EXPECT_TRUE(r["pdfPath"].is_null());
  EXPECT_TRUE(r["log"].is_null());
  EXPECT_EQ(fs::path(r["texPath"].get<std::string>()), out / "ressource.tex");
  // ASSERT, because the next line reads the first element and must not run on an empty list.
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_TRUE(r["errors"][0].get<std::string>().starts_with("LuaLaTeX non trouvé : "));
  ASSERT_EQ(r["parsedErrors"].size(), 1u);
  EXPECT_EQ(r["parsedErrors"][0]["errorType"], "error");
  EXPECT_TRUE(fs::exists(out / "ressource.tex"));
  EXPECT_EQ(error("compile_resource", {{"texContent", "x"}, {"outputDir", "a/../b"}, {"fileStem", "s"},
                                       {"lualatexPath", ""}, {"openAfter", false}}),
            "invalid args `outputDir` for command `compile_resource`: " + std::string(kTraversal));

  // A model filled with items: the header lines of the templates are gathered once.
  const fs::path model = dir / "m.tex";
  test::write_file(model, "\\documentclass{article}\n\\begin{document}\n%metadata\n%question1 %question2\n\\end{document}");
  json list = json::array({item(1, "un", "T", fixture("aire.sty").native()), item(2, "deux", "T", "  " + fixture("perimetre.sty").native()),
                           item(3, "x", "T", fixture("broken.sty").native())});
  // Index 2 is the third item. Its replacement names a template path that climbs, and the compile
  // must still go through, without header lines from that source.
  list.erase(2);
  list.push_back(item(3, "trois", "T", "../x.sty"));
  // The list now has three items, so the model is written again with a third slot; with two, the
  // capacity check would refuse the call.
  test::write_file(model, "\\documentclass{article}\n\\begin{document}\n%metadata\n%question1 %question2 %question3\n\\end{document}");
  json m = ok("compile_model_with_items", {{"templatePath", model.native()}, {"items", list}, {"resourceName", "Fiche 5e"},
                                          {"outputDir", out.native()}, {"lualatexPath", missing}, {"openAfter", false}});
  const std::string tex = test::read_file(out / "fiche-5e.tex");
  EXPECT_NE(tex.find("\\usepackage{xfp}\n\\usepackage{amssymb}\n\\begin{document}"), std::string::npos) << tex;
  // First and last occurrence at the same place means the line is there once.
  EXPECT_EQ(tex.find("\\usepackage{xfp}"), tex.rfind("\\usepackage{xfp}"));
  EXPECT_NE(tex.find("un deux trois"), std::string::npos);
  EXPECT_NE(tex.find("% Classe: Fiche 5e"), std::string::npos);
}

// A teacher's own model is filled as given: its five boxes stay for three items; the shipped model
// of 5 becomes its layout's model for the three.
TEST_F(Studio, AnOwnModelKeepsItsBoxesAShippedOneTakesTheItemsCount) {
  const fs::path out = dir / "sortie";
  const std::string missing = (dir / "bin" / "lualatex").native();
  const fs::path own = dir / "ma_fiche.tex";
  test::write_file(own, "\\documentclass{article}\n\\begin{document}\n%metadata\n"
                        "Case A %question1 Case B %question2 Case C %question3 Case D %question4 Case E %question5\n"
                        "\\end{document}");
  // Returns the filled source, which is written even though the compiler is missing. The names
  // passed in are already plain lower case, so the file stem equals the name.
  auto tex_of = [&](const fs::path& model, const std::string& name) {
    ok("compile_model_with_items", {{"templatePath", model.native()}, {"items", items(3)}, {"resourceName", name},
                                    {"outputDir", out.native()}, {"lualatexPath", missing}, {"openAfter", false}});
    return test::read_file(out / (name + ".tex"));
  };
  const std::string mine = tex_of(own, "mienne");
  // The labels D and E have no item to show but must remain, as they are the teacher's own text.
  for (const char* box : {"Case A Question numero 1", "Case C Question numero 3", "Case D", "Case E"})
    EXPECT_NE(mine.find(box), std::string::npos) << box << "\n" << mine;
  const std::string shipped = tex_of(resources / "templates" / "modele_questionnaire_enum_5.tex", "livree");
  EXPECT_NE(shipped.find("Question numero 3"), std::string::npos) << shipped;
  // The fourth entry must be gone from the statements and from the text that refers to a question
  // by number, not merely left blank.
  EXPECT_EQ(shipped.find("\\textbf{4.}"), std::string::npos) << shipped;
  EXPECT_EQ(shipped.find("de la question 4"), std::string::npos) << shipped;
}

TEST_F(Studio, GeneratedModelsAboveTwentySlotsReceiveEveryItem) {
  const fs::path out = dir / "sortie";
  // A hundred items bring slot numbers of one, two and three digits, where a short number is the
  // beginning of a longer one.
  json a = {{"modelKind", "diaporama"},   {"baseTemplatePath", (resources / "templates" / "modele_ZR.tex").native()},
            {"items", items(100)},         {"resourceName", "Cent"},
            {"outputDir", out.native()},   {"lualatexPath", (dir / "bin" / "lualatex").native()},
            {"openAfter", false}};
  json r = ok("compile_generated_model_with_items", a);
  EXPECT_FALSE(r["success"]);  // no LuaLaTeX here; the document is written
  const std::string tex = test::read_file(out / "cent.tex");
  // Each statement stands whole at least once (not followed by another digit).
  auto whole = [&](int i) {
    // A plain search for "Question numero 2" would also hit "Question numero 21". An occurrence
    // followed by a digit is therefore passed over, and the search resumes one character further
    // on.
    const std::string s = "Question numero " + std::to_string(i);
    for (std::size_t at = tex.find(s); at != std::string::npos; at = tex.find(s, at + 1))
      if (at + s.size() < tex.size() && !std::isdigit(static_cast<unsigned char>(tex[at + s.size()]))) return true;
    return false;
  };
  for (int i : {2, 21, 99, 100}) EXPECT_TRUE(whole(i)) << i;
  // No slot marker may survive, which shows that the model has no more slots than items.
  EXPECT_EQ(tex.find("%question"), std::string::npos);
  EXPECT_EQ(tex.find("Question numero 21}1"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------- basket

TEST_F(Studio, BasketDrawsNumberedItemsFromTemplates) {
  const std::string aire = fixture("aire.sty").native(), per = fixture("perimetre.sty").native();
  // Five questions from two templates, so the templates are used several times over.
  json drawn = ok("draw_questions_from_basket", {{"basketPaths", {aire, per}}, {"count", 5}});
  ASSERT_EQ(drawn.size(), 5u);
  int from_aire = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    // Numbers follow the position in the drawn list, from 1, whichever template an item comes
    // from.
    EXPECT_EQ(drawn[i]["num"], i + 1);
    const std::string src = drawn[i]["sourceTemplate"];
    from_aire += src == aire;
    // Ties the statement and the theme to the template named as the source, so a mix-up between
    // the two fails here.
    EXPECT_NE(drawn[i]["enonce"].get<std::string>().find(src == aire ? "Aire du carre" : "Perimetre"), std::string::npos);
    EXPECT_EQ(drawn[i]["theme"], src == aire ? "Aires" : "Perimetres");
  }
  // Five over two templates gives 2 and 3. Which one gets the extra question is left open, so both
  // splits pass.
  EXPECT_TRUE(from_aire == 2 || from_aire == 3);
  // The count is wrong as well, but the empty basket is what gets reported.
  EXPECT_EQ(error("draw_questions_from_basket", {{"basketPaths", json::array()}, {"count", 0}}),
            "Le panier est vide : ajoutez au moins un template.");
  // A broken template in the basket is left out: the draw takes the others, and says which it left
  // out and why when the page asks.
  const std::string broken = fixture("broken.sty").native();
  json only = ok("draw_questions_from_basket", {{"basketPaths", {aire, broken}}, {"count", 2}});
  ASSERT_EQ(only.size(), 2u);
  for (const auto& i : only) EXPECT_EQ(i["sourceTemplate"], aire);
  // The flag changes the shape of the answer: an object with `items` and `leftOut` instead of the
  // bare list returned above.
  json told = ok("draw_questions_from_basket", {{"basketPaths", {broken, aire, per}}, {"count", 3}, {"reportLeftOut", true}});
  ASSERT_EQ(told["items"].size(), 3u);
  for (const auto& i : told["items"]) EXPECT_NE(i["sourceTemplate"], broken);
  ASSERT_EQ(told["leftOut"].size(), 1u);
  EXPECT_EQ(told["leftOut"][0]["path"], broken);
  EXPECT_TRUE(told["leftOut"][0]["reason"].get<std::string>().starts_with("Format invalide: ")) << told.dump();
  // With no template left to draw from, leaving out the broken one is no longer possible: the call
  // fails and lists the path with its reason.
  EXPECT_TRUE(error("draw_questions_from_basket", {{"basketPaths", {broken}}, {"count", 1}})
                  .starts_with("Aucun template du panier ne peut être tiré :\n" + broken + " : "));
  // Called directly, past the dispatcher. A path listed twice is accepted, and the draw still
  // returns the full count.
  EXPECT_EQ(draw_questions_from_basket({aire, per, aire}, 7, 1234)->size(), 7u);
}

// ---------------------------------------------------------------------------------------------- recipe derivation

TEST_F(Studio, RecipeDerivationAsksOnceAndChecksTheAnswer) {
  test::StubServer server;
  // Sends the provider's calls to the local stub server. It must be in place before the first
  // call.
  test::ScopedEnv base("VIZARAVU_OPENAI_BASE_URL", server.url() + "/v1");
  const json options = {{"containerFields", {"enonce", "reponse"}}, {"frontMatterFields", {"titre"}}, {"layoutHint", "grille"}};
  const json doc = {{"fileName", "c.pdf"}, {"fileType", "pdf"}, {"content", "\\begin{document}x\\end{document}"},
                    {"fidelity", "low"}};
  // A null document stands for the default `doc`, so most calls need no argument.
  auto call = [&](json document = json()) {
    return invoke("abstract_document_to_recipe", {{"document", document.is_null() ? doc : document}, {"options", options},
                                                 {"provider", "openai"}, {"apiKey", "k"}, {"model", nullptr}});
  };
  // The reply wraps the JSON in a sentence and a code fence, which must be stripped. Its manifest
  // gives the bounds as nested `min` and `max` and leaves out the container fields.
  const std::string good = R"(Voici :
```json
{"header": "\\documentclass{article}\\begin{document}%metadata", "container": "@@NUM@@ @@ENONCE@@ : @@REPONSE@@",
 "footer": "\\end{document}", "manifest": {"name": "Grille", "countConstraints": {"min": 2, "max": 30}}}
```)";
  server.reply(test::StubReply::json(200, chat_reply(good)));
  auto a = call();
  ASSERT_TRUE(a.ok) << json(a.value).dump();
  json r = a.value;
  EXPECT_EQ(r["manifest"]["name"], "Grille");
  // The nested minimum comes back as the flat field `countMin`, and the container fields on the
  // next line come from the options, as the reply did not give them.
  EXPECT_EQ(r["manifest"]["countMin"], 2);
  EXPECT_EQ(r["manifest"]["containerFields"], json({"enonce", "reponse"}));
  auto requests = server.requests();
  // A good answer costs exactly one request; this also guards the index used below.
  ASSERT_EQ(requests.size(), 1u);
  json body = json::parse(requests[0].body);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1]["content"],
            "Voici le source du document modele (type: pdf, fidelite: low). Extrais-en la recette JSON demandee.\n\n```\n"
            "\\begin{document}x\\end{document}\n```");
  // Compared with a tolerance because 0.2 has no exact binary form and may have passed through
  // single precision.
  EXPECT_NEAR(body["temperature"].get<double>(), 0.2, 1e-6);
  EXPECT_EQ(body["max_tokens"], 8000);

  json blank = doc;
  blank["content"] = " \n\t ";
  // The provider is unknown too, so this message shows that the document is checked first. The
  // same call with a real document then reports the provider.
  EXPECT_EQ(json(invoke("abstract_document_to_recipe", {{"document", blank}, {"options", options}, {"provider", "nope"}}).value),
            "Le document fourni est vide : impossible d'en extraire une recette.");
  EXPECT_EQ(json(invoke("abstract_document_to_recipe", {{"document", doc}, {"options", options}, {"provider", "nope"}}).value),
            "Provider inconnu: nope");

  // The container uses @@THEME@@ while the options declare only enonce and reponse: a sentinel
  // that no declared field would fill is refused.
  server.reply(test::StubReply::json(200, chat_reply(R"({"header":"h","container":"@@ENONCE@@ @@REPONSE@@ @@THEME@@","footer":"f","manifest":{}})")));
  EXPECT_TRUE(json(call().value).get<std::string>().starts_with("Recette IA invalide. Sentinelle non déclarée : @@THEME@@"));

  // The server keeps the requests of the whole test, so the count is taken as a difference. One
  // more means an answer without JSON is not asked for again.
  const std::size_t before = server.requests().size();
  server.reply(test::StubReply::json(200, chat_reply("Je ne sais pas.")));
  auto none = call();
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(server.requests().size(), before + 1);

  // An HTTP 401 is turned into a readable message about the key, behind the prefix of this
  // command.
  server.reply(test::StubReply::json(401, R"({"error":{"message":"bad key","type":"invalid_request_error"}})"));
  EXPECT_TRUE(json(call().value).get<std::string>().starts_with("Erreur LLM lors de l'analyse-recette : clé API refusée"))
      << json(call().value).dump();
}
