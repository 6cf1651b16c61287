// Dev Inspector bug reports and template remarks in temporary folders, through the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/shared/workspace_root.hpp"
#include "tests/app/commands/testing/devtools_fixture.hpp"

namespace fs = std::filesystem;
using vz::test::failure;
using vz::test::success;

namespace {

// The reply text of a command that returns this path: a JSON string with its quotes and escapes.
std::string q(const fs::path& p) { return nlohmann::json(p.string()).dump(); }

// The workspace root is pointed at "ws" in the temporary folder. Reports that are updated
// successfully live in its "bug-reports" folder, while an existing report elsewhere is refused by
// update_bug_report.
class Inspector : public vz::test::DevtoolsTest {
 protected:
  Inspector() : DevtoolsTest("scenarios") {
    fs::create_directories(base_ / "ws");
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns from the function
    // and cannot be used in a constructor.
    EXPECT_TRUE(vz::shared::set_zrgen_root((base_ / "ws").string()));
  }
};

TEST_F(Inspector, BugReportsAreSavedListedUpdatedAndDeleted) {
  fs::path dir = base_ / "ws" / "bug-reports";
  std::string d = dir.string();
  // Listing a folder that does not exist yet answers an empty array and creates the folder, which
  // the next line checks.
  EXPECT_EQ(call("list_bug_reports", {{"bugReportsDir", d}}), success("[]"));
  EXPECT_TRUE(fs::is_directory(dir));

  auto saved = call("save_bug_report", {{"bugReportsDir", d}, {"report", {{"id", "r1"}, {"b", 1}, {"a", {{"y", 1}, {"x", "é"}}}}}});
  EXPECT_EQ(saved, success(q(dir / "r1.json")));
  // nlohmann::json keeps object keys sorted, so id, b, a comes out as a, b, id, and the nested
  // object likewise. The file is indented by two spaces, keeps "é" unescaped and has no final
  // newline.
  EXPECT_EQ(vz::test::read_file(dir / "r1.json"), "{\n  \"a\": {\n    \"x\": \"é\",\n    \"y\": 1\n  },\n  \"b\": 1,\n  \"id\": \"r1\"\n}");
  // An id that is not a string does not fail the save; the report goes to unknown.json.
  EXPECT_EQ(call("save_bug_report", {{"bugReportsDir", d}, {"report", {{"id", 5}}}}), success(q(dir / "unknown.json")));
  vz::test::write_file(dir / "notes.txt", "x");
  // The content is invalid on purpose: if the upper-case extension counted as a report, the
  // listing would fail, as it does for bad.json further down.
  vz::test::write_file(dir / "X.JSON", "{");
  vz::test::write_file(dir / "screenshots" / "a.png", "png");
  auto listed = call("list_bug_reports", {{"bugReportsDir", d}});
  ASSERT_TRUE(listed.ok) << listed;
  auto arr = nlohmann::json::parse(listed.text);
  // Only r1.json and unknown.json count; the text file, X.JSON and the screenshots folder are
  // passed over.
  EXPECT_EQ(arr.size(), 2u);

  EXPECT_EQ(call("update_bug_report", {{"reportPath", (dir / "r1.json").string()}, {"report", {{"id", "r1"}, {"s", "fixed"}}}}),
            success("null"));
  // An update replaces the whole document instead of merging into it: "a" and "b" are gone.
  EXPECT_EQ(vz::test::read_file(dir / "r1.json"), "{\n  \"id\": \"r1\",\n  \"s\": \"fixed\"\n}");
  EXPECT_EQ(call("delete_bug_report", {{"bugReportsDir", d}, {"reportId", "r1"}}), success("null"));
  EXPECT_FALSE(fs::exists(dir / "r1.json"));
  // Deleting a report that is already gone succeeds, so the command can be repeated.
  EXPECT_EQ(call("delete_bug_report", {{"bugReportsDir", d}, {"reportId", "r1"}}), success("null"));

  // One report that does not parse fails the whole listing, unlike the scenario list, which skips
  // broken documents.
  vz::test::write_file(dir / "bad.json", "{");
  EXPECT_FALSE(call("list_bug_reports", {{"bugReportsDir", d}}).ok);
}

TEST_F(Inspector, BugReportRefusalsTouchNothingOutsideTheFolder) {
  fs::path dir = base_ / "br";
  std::string d = dir.string();
  // From "br", the id "../victim" would reach this file. It is also an existing ".json" file, so
  // an update of it can be refused only for its folder.
  vz::test::write_file(base_ / "victim.json", "keep");
  // This one exists but has the wrong extension, while new.json below has the right extension but
  // does not exist. Both get the same "not an existing report file" message.
  vz::test::write_file(base_ / "victim.txt", "keep");
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {"save_bug_report", {{"bugReportsDir", d}, {"report", {{"id", "../victim"}}}}, "Invalid report ID"},
      {"save_bug_report", {{"bugReportsDir", d}, {"report", {{"id", "a\\b"}}}}, "Invalid report ID"},
      {"delete_bug_report", {{"bugReportsDir", d}, {"reportId", "../victim"}}, "Invalid report ID"},
      {"delete_bug_report", {{"bugReportsDir", d}, {"reportId", "x/y"}}, "Invalid report ID"},
      {"update_bug_report", {{"reportPath", (dir / ".." / "victim.json").string()}, {"report", 1}},
       "Invalid report path: path traversal detected"},
      {"update_bug_report", {{"reportPath", (base_ / "victim.txt").string()}, {"report", 1}},
       "Cannot write file: not an existing report file"},
      {"update_bug_report", {{"reportPath", (base_ / "new.json").string()}, {"report", 1}},
       "Cannot write file: not an existing report file"},
      // A report of another folder is not rewritten, even an existing ".json" file.
      {"update_bug_report", {{"reportPath", (base_ / "victim.json").string()}, {"report", 1}},
       "Cannot write file: not a report of the bug-report folder"},
      {"list_bug_reports", {{"bugReportsDir", ""}}, "bug_reports_dir is empty - configure it in Settings > Dev Inspector"},
      {"save_bug_report", {{"bugReportsDir", ""}, {"report", 1}}, "bug_reports_dir is empty - configure it in Settings > Dev Inspector"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), failure(c.error)) << c.command << " " << c.args;
  // Save, delete and update were each aimed at this file above, so unchanged content shows that
  // none of them got through.
  EXPECT_EQ(vz::test::read_file(base_ / "victim.json"), "keep");

  // A NUL in a folder or a name is refused before any folder is made.
  const std::string nul_dir = (base_ / "nul").string() + std::string(1, '\0') + "x";
  const std::string nul = "Chemin invalide : caractère nul interdit";
  // The folders are checked by the parameter reader, as every folder a command writes into.
  auto read_nul = [&](const std::string& key, const std::string& command) {
    return "invalid args `" + key + "` for command `" + command + "`: " + nul;
  };
  // A NUL in a folder is reported by the parameter reader, with the argument and command named. A
  // NUL in an id or file name gets that field's own message. The strings are built around an
  // explicit '\0' because a plain C string would end there.
  struct NulCase {
    std::string command;
    nlohmann::json args;
    std::string error;
  } nul_cases[] = {
      {"list_bug_reports", {{"bugReportsDir", nul_dir}}, read_nul("bugReportsDir", "list_bug_reports")},
      {"save_bug_report", {{"bugReportsDir", nul_dir}, {"report", {{"id", "r"}}}}, read_nul("bugReportsDir", "save_bug_report")},
      {"save_bug_report", {{"bugReportsDir", (base_ / "nul").string()}, {"report", {{"id", std::string("r") + '\0' + "x"}}}},
       "Invalid report ID"},
      {"list_template_remarks", {{"remarksDir", nul_dir}}, read_nul("remarksDir", "list_template_remarks")},
      {"save_template_remark", {{"remarksDir", nul_dir}, {"remark", {{"id", "t"}}}},
       read_nul("remarksDir", "save_template_remark")},
      {"save_template_remark", {{"remarksDir", (base_ / "nul").string()}, {"remark", {{"id", std::string("t") + '\0' + "x"}}}},
       "Invalid template id: '\\', ':' and '..' are not allowed"},
      {"capture_bug_screenshot",
       {{"bugReportsDir", (base_ / "nul").string()}, {"filename", std::string("a") + '\0' + ".png"}, {"x", 0}, {"y", 0},
        {"width", 1}, {"height", 1}},
       "Invalid screenshot file name"},
  };
  for (const auto& c : nul_cases) EXPECT_EQ(call(c.command, c.args), failure(c.error)) << c.command;
  // Cut at its NUL, nul_dir would name exactly this folder, and the cases with a bad id or file
  // name use it directly. Its absence covers both kinds.
  EXPECT_FALSE(fs::exists(base_ / "nul"));
  EXPECT_EQ(vz::test::read_file(base_ / "victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(base_ / "new.json"));
}

TEST_F(Inspector, TheLocalCopyKeepsThePageAddressWithoutItsSecret) {
  fs::path dir = base_ / "ws" / "bug-reports";
  // The query parameter "s" is dropped together with its "&", while "v=2" and the fragment stay:
  // "?s=...&v=2#ecran" becomes "?v=2#ecran".
  auto saved = call("save_bug_report", {{"bugReportsDir", dir.string()},
                                        {"report", {{"id", "r2"}, {"context", {{"url", "http://127.0.0.1:8765/?s=JETONSECRET&v=2#ecran"}}}}}});
  // Fatal, because the checks below read the file this call should have written.
  ASSERT_TRUE(saved.ok) << saved;
  const std::string text = vz::test::read_file(dir / "r2.json");
  // The whole file is searched, not just the url field, so the value may not survive anywhere in
  // the report.
  EXPECT_EQ(text.find("JETONSECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("http://127.0.0.1:8765/?v=2#ecran"), std::string::npos) << text;
}

TEST_F(Inspector, TemplateRemarksAreOneFilePerTemplate) {
  fs::path dir = base_ / "remarks";
  std::string d = dir.string();
  EXPECT_EQ(call("list_template_remarks", {{"remarksDir", d}}), success("[]"));
  // A slash in the template id becomes two underscores in the file name, which keeps the remarks
  // in one flat folder. The document itself keeps the id as given.
  EXPECT_EQ(call("save_template_remark", {{"remarksDir", d}, {"remark", {{"template_id", "algebre/fractions"}, {"note", "n"}}}}),
            success(q(dir / "algebre__fractions.json")));
  EXPECT_EQ(vz::test::read_file(dir / "algebre__fractions.json"), "{\n  \"note\": \"n\",\n  \"template_id\": \"algebre/fractions\"\n}");
  // "algebre__fractions" maps to the same file as "algebre/fractions", so the two ids share one
  // remark.
  EXPECT_EQ(call("save_template_remark", {{"remarksDir", d}, {"remark", {{"template_id", "algebre__fractions"}, {"note", 2}}}}),
            success(q(dir / "algebre__fractions.json")));
  // Without a "template_id", the file is named after "id".
  EXPECT_EQ(call("save_template_remark", {{"remarksDir", d}, {"remark", {{"id", "x"}}}}), success(q(dir / "x.json")));
  const std::string missing = "Missing 'template_id' or 'id' field in remark";
  // The first value has a usable "id", but a "template_id" of the wrong type is not skipped in its
  // favour. Remarks that are not objects get the same message.
  for (nlohmann::json bad : {nlohmann::json{{"template_id", 12}, {"id", "x"}}, nlohmann::json::array(), nlohmann::json("t"),
                             nlohmann::json(nullptr)})
    EXPECT_EQ(call("save_template_remark", {{"remarksDir", d}, {"remark", bad}}), failure(missing)) << bad;
  // Unlike the slash, which is translated, a backslash or a colon in the id is refused.
  EXPECT_FALSE(call("save_template_remark", {{"remarksDir", d}, {"remark", {{"id", "a\\b"}}}}).ok);
  EXPECT_FALSE(call("save_template_remark", {{"remarksDir", d}, {"remark", {{"id", "c:x"}}}}).ok);
  vz::test::write_file(dir / "b.txt", "x");
  vz::test::write_file(dir / "C.JSON", "{");
  auto listed = call("list_template_remarks", {{"remarksDir", d}});
  ASSERT_TRUE(listed.ok) << listed;
  // The two remarks are algebre__fractions.json and x.json. As with bug reports, other extensions
  // and upper-case ".JSON" are ignored.
  EXPECT_EQ(nlohmann::json::parse(listed.text).size(), 2u);
  // The id is turned into a file name as it is when saving, so the form with the slash finds the
  // file.
  EXPECT_EQ(call("delete_template_remark", {{"remarksDir", d}, {"templateId", "algebre/fractions"}}), success("null"));
  EXPECT_FALSE(fs::exists(dir / "algebre__fractions.json"));
  EXPECT_EQ(call("delete_template_remark", {{"remarksDir", d}, {"templateId", "none"}}), success("null"));
  vz::test::write_file(dir / "x.json", "{");
  auto broken = call("list_template_remarks", {{"remarksDir", d}});
  EXPECT_FALSE(broken.ok);
  // The error names the file that does not parse, so the user can find it among the remarks.
  EXPECT_NE(broken.text.find((dir / "x.json").string()), std::string::npos) << broken;
  EXPECT_EQ(call("list_template_remarks", {{"remarksDir", ""}}), failure("remarks_dir is empty"));
}

}  // namespace
