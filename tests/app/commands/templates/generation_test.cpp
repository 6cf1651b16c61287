// Loading templates and drawing questions: one, several, and the batch export with its
// WebSocket action events.
#include "tests/app/commands/templates/harness.hpp"

#include "core/template_creator/parser/sty_parser.hpp"

namespace vz::test {
namespace {

namespace tc = vz::template_creator;

using TemplateGeneration = TemplatesHarness;

// Writes a template whose statement and answer name no variable, so no draw can alter them,
// whatever declarations the caller passes. The tests can then reason about counts, numbering and
// repeated exports without random values getting in the way.
fs::path fixed_template(const fs::path& folder, const std::string& name, const std::string& variables = "") {
  auto t = tc::example_template("Fixe");
  // Replaces the example's own declarations: the template draws only from what the caller gives.
  t.variables = tc::parse_variables(variables).variables;
  t.statement = "Combien font $2+2$ ?";
  t.answer = "$4$";
  t.version_count = 30;
  fs::path p = folder / name;
  write_file(p, tc::write_sty_template(t));
  return p;
}

TEST_F(TemplateGeneration, LoadAnswersTheEditorRecord) {
  copy_bank();
  const fs::path p = inputs / "4eme" / "Calcul_litteral" / "developpement.sty";
  auto answer = invoke("load_template", {{"path", p.native()}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  std::vector<std::string> keys;
  // The key order must be gathered from the answer itself, before the copy below: json keeps its
  // keys sorted, so the order the command wrote them in would be lost.
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  json t(answer.value);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "theme", "versionCount", "variables", "rawVariables",
                                            "statement", "solution", "shortAnswer", "qcm", "html", "header"}));
  EXPECT_EQ(t["name"], "developpement.sty");
  EXPECT_EQ(t["path"], p.native());
  EXPECT_EQ(t["theme"], "Developpement simple");
  EXPECT_EQ(t["versionCount"], 8);
  ASSERT_EQ(t["variables"].size(), 3u);
  // Comparing the whole object also shows that a plain integer range carries no key beyond these
  // four.
  EXPECT_EQ(t["variables"][0], (json{{"name", "k"}, {"type", "int"}, {"min", 2.0}, {"max", 9.0}}));
  EXPECT_EQ(t["variables"][2]["type"], "list");
  const std::string raw = t["rawVariables"];
  // Two newlines fit three one-line declarations joined together, with no newline after the last.
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 2) << raw;
  EXPECT_EQ(t["header"], "\\usepackage{xfp}");
  EXPECT_EQ(t["html"], "<p>Developper une expression.</p>");
  // A search allowed to match only at position 0 is a prefix test. The four spaces before the item
  // show that indentation inside the section survives loading.
  EXPECT_EQ(t["qcm"].get<std::string>().rfind("\\begin{itemize}\n    \\item", 0), 0u) << t["qcm"];

  // Blocks are not listed as variables but their text follows the declarations; no header, HTML or
  // multiple-choice section: no key.
  json d = ok("load_template", {{"path", (inputs / "3eme" / "Arithmetique" / "decomposition.sty").native()}});
  // Only \p counts here, although the raw text below also holds two ArithmeticNumber blocks.
  EXPECT_EQ(d["variables"].size(), 1u);
  EXPECT_EQ(d["rawVariables"], "\\def\\p{0<=x<=10 float decimalesD2}\n"
                               "ArithmeticNumber(\n\tallowed_generators=[2, 3, 5, 7],\n\tprime_length=[2, 4],\n"
                               "\tinf=20,\n\tsup=500,\n\tname=\"N\"\n)\n"
                               "ArithmeticNumber(\n\tallowed_generators=[2, 3, 5, 7, 11, 13, 17, 19],\n"
                               "\tprime_length=[2, 3],\n\tinf=10,\n\tsup=300,\n\tname=\"M\"\n)");
  for (const char* key : {"header", "html", "qcm"}) EXPECT_FALSE(d.contains(key)) << key;

  const std::string missing = (inputs / "absent.sty").native();
  EXPECT_EQ(fails("load_template", {{"path", missing}}),
            "Erreur de parsing: Impossible de lire le fichier: " + missing + " (No such file or directory)");
  // This file does not exist either, so getting the traversal message instead of the read error
  // shows that the path is checked before the file is opened. Two dots inside a name are enough to
  // be refused.
  EXPECT_EQ(fails("load_template", {{"path", (inputs / "a..b.sty").native()}}),
            "Chemin invalide : traversée de répertoire interdite");
  auto ws = route("load_template", {{"path", p.native()}});
  ASSERT_TRUE(ws.has_value()) << ws.error();
  // Through the WebSocket route the keys come back sorted, so "header" is first where the
  // command's own answer starts with "name".
  EXPECT_EQ(ws->begin().key(), "header");
}

TEST_F(TemplateGeneration, ErrorsNameTheFileAndTheCause) {
  const fs::path cut = inputs / "coupe.sty", latin1 = inputs / "latin1.sty";
  // A single %% separator leaves two sections, the count and the declarations, which is the 2
  // quoted in the expected message.
  write_file(cut, "30\n    %%\n    \\def\\a{1<=x<10 int}");
  // A valid template whose theme is written in Latin-1 ("\xe9" for an e acute).
  std::string text = tc::write_sty_template(tc::example_template("Th\xe9or\xe8me"));
  write_file(latin1, text);
  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {cut, "Erreur de parsing: Erreur de parsing du fichier: " + cut.native() +
                " (Format invalide: 2 sections trouvées, minimum 6 attendues. Le fichier doit contenir des sections "
                "séparées par %%)"},
  };
  for (const auto& c : cases) {
    // Loading, drawing one and drawing several must all give the same text for the same broken
    // file, so a change to the message in one of them alone fails here.
    EXPECT_EQ(fails("load_template", {{"path", c.path.native()}}), c.expected);
    EXPECT_EQ(fails("generate_from_template", {{"path", c.path.native()}, {"count", 1}}), c.expected);
    EXPECT_EQ(fails("generate_multiple_from_template",
                    {{"path", c.path.native()}, {"count", 2}, {"distinctVariables", false}}),
              c.expected);
  }
  // A template written on Windows is read in its code page: its accents come out right.
  EXPECT_EQ(ok("load_template", {{"path", latin1.native()}})["theme"], "Th\xc3\xa9or\xc3\xa8me");
  // The single byte e9 becomes the UTF-8 pair c3 a9, and e8 becomes c3 a8, when drawing as well as
  // when loading. In these literals a hex escape swallows every hex digit after it, so the letter
  // that follows must not be one of a to f.
  EXPECT_EQ(ok("generate_from_template", {{"path", latin1.native()}, {"count", 1}})["theme"], "Th\xc3\xa9or\xc3\xa8me");
}

TEST_F(TemplateGeneration, DrawsOneQuestionWhateverTheCount) {
  copy_bank();
  const fs::path p = inputs / "5eme" / "Fractions" / "addition.sty";
  // The answer is one object, not a list, for 0 and 5 as for 1, and its statement is numbered
  // version 1 each time.
  for (int count : {0, 1, 5}) {
    auto answer = invoke("generate_from_template", {{"path", p.native()}, {"count", count}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    std::vector<std::string> keys;
    for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
    json q(answer.value);
    EXPECT_EQ(keys, (std::vector<std::string>{"theme", "enonce", "reponse", "details", "variableDefinitions",
                                              "templatePath"}));
    EXPECT_EQ(q["enonce"].get<std::string>().rfind("%version 1 - Court", 0), 0u) << q.dump();
    EXPECT_EQ(q["details"].get<std::string>().rfind("%version 1 - A completer", 0), 0u);
    EXPECT_EQ(q["theme"], "Fractions");
    EXPECT_EQ(q["templatePath"], p.native());
    EXPECT_NE(q["variableDefinitions"].get<std::string>().find("\\def\\n{"), std::string::npos);
    // The short answer has to stay on one line, unlike the statement and details, which open with
    // a %version line.
    EXPECT_EQ(q["reponse"].get<std::string>().find('\n'), std::string::npos);
  }
  // The WebSocket method takes a missing or mistyped count as 1.
  for (json args : {json{{"path", p.native()}}, json{{"path", p.native()}, {"count", "x"}}}) {
    auto ws = route("generate_from_template", args);
    ASSERT_TRUE(ws.has_value()) << ws.error();
    // Keys are sorted on this route too: "details" precedes "enonce", while the command's answer
    // starts with "theme".
    EXPECT_EQ(ws->begin().key(), "details");
  }
  // The command is stricter than the WebSocket method: the same arguments without a count are
  // refused, with an error that names the field.
  EXPECT_NE(fails("generate_from_template", {{"path", p.native()}}).find("count"), std::string::npos);
}

TEST_F(TemplateGeneration, DrawsSeveralQuestionsOptionallyDistinct) {
  // A list with a single value allows just one distinct draw. Asked for 3 questions, the template
  // gives 3 when repeats are allowed and 1 when they are not, so the distinct mode must stop short
  // instead of failing or looping.
  const fs::path one = fixed_template(inputs, "unique.sty", "\\def\\c[rouge]");
  struct Case {
    fs::path path;
    int count;
    bool distinct;
    std::size_t expected;
  };
  copy_bank();
  const fs::path bank = inputs / "6eme" / "Nombres_entiers" / "multiplication.sty";
  const Case cases[] = {
      {bank, 0, false, 0}, {bank, 4, false, 4}, {one, 3, false, 3}, {one, 3, true, 1},
  };
  for (const auto& c : cases) {
    json list = ok("generate_multiple_from_template",
                   {{"path", c.path.native()}, {"count", c.count}, {"distinctVariables", c.distinct}});
    ASSERT_EQ(list.size(), c.expected) << c.path << " " << c.count << " " << c.distinct;
    // Numbering follows the position in the list, starting at 1, even when the questions repeat.
    for (std::size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(list[i]["enonce"].get<std::string>().rfind("%version " + std::to_string(i + 1) + " - Court", 0), 0u);
  }
}

TEST_F(TemplateGeneration, BatchExportWritesTheSameFileForBothFormats) {
  const fs::path folder = inputs / "algebre";
  fs::create_directories(folder);
  const fs::path p = fixed_template(folder, "fractions.sty");
  // The export lands beside its template, named after the template's stem, and keeps the .json
  // extension even when the format asked for is latex.
  const fs::path out = folder / "fractions_generated.json";

  EXPECT_EQ(ok("generate_batch_from_template", {{"path", p.native()}, {"count", 5}, {"format", "json"}}), out.native());
  const std::string as_json = read_file(out);
  json list = json::parse(as_json);
  ASSERT_EQ(list.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i]["enonce"].get<std::string>().rfind("%version " + std::to_string(i + 1) + " - Court", 0), 0u);
    EXPECT_EQ(list[i]["prompt"], "Depuis la bibliotheque aleatoire");
  }
  EXPECT_EQ(ok("generate_batch_from_template", {{"path", p.native()}, {"count", 5}, {"format", "latex"}}), out.native());
  // Byte equality between two separate runs is only a fair test because this template has nothing
  // random to draw; with real variables the two exports could differ.
  EXPECT_EQ(read_file(out), as_json);

  // A count of zero still writes: the five earlier questions are replaced by an empty array. That
  // content then serves as the marker for the refusals below.
  ok("generate_batch_from_template", {{"path", p.native()}, {"count", 0}, {"format", "json"}});
  EXPECT_EQ(read_file(out), "[]");

  for (std::string format : {"JSON", "csv"})
    EXPECT_EQ(fails("generate_batch_from_template", {{"path", p.native()}, {"count", 2}, {"format", format}}),
              "Format non supporte: " + format);
  // Both refused formats asked for 2 questions, so an unchanged empty array proves the format is
  // checked before the file is touched. The check is case-sensitive, since "JSON" fails like
  // "csv".
  EXPECT_EQ(read_file(out), "[]");
  const std::string missing = (folder / "absent.sty").native();
  EXPECT_EQ(fails("generate_batch_from_template", {{"path", missing}, {"count", 2}, {"format", "json"}}),
            "Erreur de parsing: Impossible de lire le fichier: " + missing + " (No such file or directory)");
  // One value below zero and one just past the largest unsigned 32-bit number, 4294967295: both
  // must be refused by name, not wrapped into a valid count.
  for (json count : {json(-1), json(4294967296LL)})
    EXPECT_NE(fails("generate_batch_from_template", {{"path", p.native()}, {"count", count}, {"format", "json"}})
                  .find("count"),
              std::string::npos);
}

TEST_F(TemplateGeneration, WebSocketBatchReportsTheQuestionsWritten) {
  copy_bank();
  const fs::path p = inputs / "6eme" / "Proportionnalite" / "pourcentage.sty";
  // Recording has to start before the route is called, or the start event would be missed.
  auto events = record("ws-broadcast");
  auto r = route("generate_batch_from_template", {{"path", p.native()}, {"count", 3}});  // format defaults to json
  ASSERT_TRUE(r.has_value()) << r.error();
  const fs::path out = p.parent_path() / "pourcentage_generated.json";
  EXPECT_EQ(*r, out.native());
  EXPECT_EQ(json::parse(read_file(out)).size(), 3u);

  auto seen = events->take();
  ASSERT_EQ(seen.size(), 2u);
  const json& start = seen[0].second["data"];
  EXPECT_EQ(seen[0].second["event"], "ai_action_start");
  EXPECT_EQ(start["label"], "Génération batch (3 questions)");
  EXPECT_EQ(start["detail"], p.native());
  EXPECT_EQ(seen[1].second["event"], "ai_action_complete");
  EXPECT_EQ(seen[1].second["data"]["result_summary"], "3 questions générées");
  // The closing event repeats the identifier of the start event, which is what ties the two
  // together.
  EXPECT_EQ(seen[1].second["data"]["action_id"], start["action_id"]);

  // A failure ends the action with its error; arguments that cannot be read start nothing.
  auto bad = route("generate_batch_from_template", {{"path", p.native()}, {"count", 2}, {"format", "csv"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Format non supporte: csv");
  auto after = events->take();
  // The recorder keeps what it has already handed out: the first two events are still there,
  // followed by the start of the failed action at index 2 and its error at index 3.
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[3].second["event"], "ai_action_error");
  EXPECT_EQ(after[3].second["data"]["error"], "Format non supporte: csv");
  auto missing = route("generate_batch_from_template", {{"path", p.native()}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Missing required field: count");
  // The total stays at four because the count is read before the action is announced, so no start
  // event is left without an end.
  EXPECT_EQ(events->take().size(), 4u);
}

}  // namespace
}  // namespace vz::test
