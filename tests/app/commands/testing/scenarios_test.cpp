// Recorded scenarios on a temporary root, through the dispatcher as the front end calls them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/commands/testing/devtools_fixture.hpp"

namespace fs = std::filesystem;
using vz::test::failure;
using vz::test::success;

namespace {


// The root lies two levels down, which leaves room for a sibling folder under "data" that a path
// with ".." could reach.
class Scenarios : public vz::test::DevtoolsTest {
 protected:
  Scenarios() : DevtoolsTest(std::filesystem::path("data") / "test-scenarios") {}
};

TEST_F(Scenarios, SavedListedLoadedRenamedAnnotatedDeleted) {
  // Listing does not create a missing root, unlike the listing of bug reports.
  EXPECT_EQ(call("list_test_scenarios", "{}"), success("[]"));
  EXPECT_FALSE(fs::exists(root_));

  // Compact and with unsorted keys, so the comparison with the saved file shows that the text is
  // stored as received.
  std::string doc = R"({"panel":"Plan","name":"Mon test","steps":[1,2,3],"z":1})";
  // The scenario travels as a JSON string that itself holds JSON, so dump() adds the quotes and
  // escapes.
  EXPECT_EQ(call("save_test_scenario_recorded", R"({"panel":"Plan ning","scenario":)" + nlohmann::json(doc).dump() +
                                                    R"(,"name":"Mon test"})"),
            success(R"("Plan_ning--Mon_test")"));
  // The mask keeps only the permission bits. The root is made with mode 0700, for its owner alone.
  EXPECT_EQ(fs::status(root_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(vz::test::read_file(root_ / "Plan_ning--Mon_test" / "scenario.json"), doc);
  // Both the folder and the scenario.json inside it are accepted as the path.
  EXPECT_EQ(call("load_test_scenario", R"({"path":"Plan_ning--Mon_test"})"), success(nlohmann::json(doc).dump()));
  EXPECT_EQ(call("load_test_scenario", R"({"path":"Plan_ning--Mon_test/scenario.json"})"),
            success(nlohmann::json(doc).dump()));

  // Skipped: hidden folders, scripts, folders without a valid document, plain files.
  vz::test::write_file(root_ / ".git" / "scenario.json", "{}");
  vz::test::write_file(root_ / "scripts" / "scenario.json", "{}");
  vz::test::write_file(root_ / "broken" / "scenario.json", "{");
  vz::test::write_file(root_ / "empty" / "x", "");
  vz::test::write_file(root_ / "file.json", "{}");
  // Shows the fallbacks: the name comes from the folder and the panel is "unknown". Notes that are
  // not a string and steps that are not an array are left out of the entry.
  vz::test::write_file(root_ / "bare" / "scenario.json", R"({"notes":5,"steps":{}})");
  vz::test::write_file(root_ / "b" / "scenario.json", R"({"panel":"Plan","name":"été","notes":"n"})");
  vz::test::write_file(root_ / "c" / "scenario.json", R"({"panel":"Plan","name":"Zed"})");
  // Sorted by panel, then by name, comparing bytes: "Zed" comes before "été" because "é" starts
  // with a byte above the ASCII range. The folders "c" and "b" show that the path does not decide
  // the order.
  EXPECT_EQ(call("list_test_scenarios", "{}"),
            success(R"([{"name":"Mon test","panel":"Plan","path":"Plan_ning--Mon_test","steps_count":3},)"
                    R"({"name":"Zed","panel":"Plan","path":"c"},)"
                    R"({"name":"été","panel":"Plan","path":"b","notes":"n"},)"
                    R"({"name":"bare","panel":"unknown","path":"bare"}])"));

  // The new folder takes its panel from the document, "Plan", not from the old folder's
  // "Plan_ning". The name is lowercased and its space becomes a hyphen, where saving used an
  // underscore.
  EXPECT_EQ(call("rename_test_scenario", R"({"path":"Plan_ning--Mon_test","newName":"Grand Été"})"),
            success(R"("Plan--grand-été")"));
  EXPECT_FALSE(fs::exists(root_ / "Plan_ning--Mon_test"));
  // Renaming rewrites the document with the new name, so it is now sorted and indented. Keys the
  // command has no use for, such as "z", are kept.
  EXPECT_EQ(vz::test::read_file(root_ / "Plan--grand-été" / "scenario.json"),
            "{\n  \"name\": \"Grand Été\",\n  \"panel\": \"Plan\",\n  \"steps\": [\n    1,\n    2,\n    3\n  ],\n  \"z\": 1\n}");
  EXPECT_EQ(call("update_test_scenario_notes", R"({"path":"Plan--grand-été","notes":"à revoir"})"), success("null"));
  EXPECT_NE(vz::test::read_file(root_ / "Plan--grand-été" / "scenario.json").find("\"notes\": \"à revoir\""), std::string::npos);
  // Empty notes remove the key instead of storing an empty string.
  EXPECT_EQ(call("update_test_scenario_notes", R"({"path":"Plan--grand-été","notes":""})"), success("null"));
  EXPECT_EQ(vz::test::read_file(root_ / "Plan--grand-été" / "scenario.json").find("notes"), std::string::npos);

  EXPECT_EQ(call("delete_test_scenario", R"({"path":"Plan--grand-été"})"), success("null"));
  EXPECT_FALSE(fs::exists(root_ / "Plan--grand-été"));
  // Deleting an unknown scenario is an error, unlike deleting an unknown report or remark.
  EXPECT_EQ(call("delete_test_scenario", R"({"path":"nope"})"), failure("Scénario introuvable : nope"));
}

TEST_F(Scenarios, PathsThatLeaveTheRootOrNameItAreRefused) {
  vz::test::write_file(root_ / "a--b" / "scenario.json", "{}");
  // A real document at the place "../outside" names, so that load must be refused for its path and
  // not because nothing is there.
  vz::test::write_file(base_ / "data" / "outside" / "scenario.json", "{}");
  const std::string traversal = "Chemin invalide : traversée de répertoire interdite";
  const std::string absolute = "Chemin invalide : doit être relatif";
  // The checks are on the text of the path: "a..b" is refused although it would stay below the
  // root, and "C:x" and a leading backslash count as absolute on this platform too. For deletion,
  // "", "." and "a--b/." are refused because their last part names no scenario folder.
  struct Case {
    std::string command, args, error;
  } cases[] = {
      {"load_test_scenario", R"({"path":"../outside"})", traversal},
      {"load_test_scenario", R"({"path":"a..b"})", traversal},
      {"load_test_scenario", R"({"path":"/etc/passwd"})", absolute},
      {"load_test_scenario", R"({"path":"C:x"})", absolute},
      {"save_test_scenario_recorded", R"({"panel":"../x","scenario":"{}"})", traversal},
      {"delete_test_scenario", R"({"path":"\\x"})", absolute},
      {"delete_test_scenario", R"({"path":""})", "Chemin invalide : doit nommer un dossier de scénario"},
      {"delete_test_scenario", R"({"path":"."})", "Chemin invalide : doit nommer un dossier de scénario"},
      {"delete_test_scenario", R"({"path":"a--b/."})", "Chemin invalide : doit nommer un dossier de scénario"},
      {"rename_test_scenario", R"({"path":"..","newName":"x"})", traversal},
      {"update_test_scenario_notes", R"({"path":"/tmp","notes":"x"})", absolute},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), failure(c.error)) << c.command << " " << c.args;
  // The deletions above aimed at the root and at this folder through a dot, so the file must still
  // be there.
  EXPECT_TRUE(fs::exists(root_ / "a--b" / "scenario.json"));
  EXPECT_TRUE(fs::exists(base_ / "data" / "outside" / "scenario.json"));
}

TEST_F(Scenarios, TwoUnnamedSavesInOneSecondGetTwoFolders) {
  // A missing name and a null name both count as unnamed and get a generated "recorded-" folder.
  // Two saves in quick succession must still not share one.
  auto a = call("save_test_scenario_recorded", R"({"panel":"P","scenario":"1"})");
  auto b = call("save_test_scenario_recorded", R"({"panel":"P","scenario":"2","name":null})");
  ASSERT_TRUE(a.ok && b.ok) << a << b;
  EXPECT_NE(a.text, b.text);
  EXPECT_EQ(a.text.rfind("\"P--recorded-", 0), 0u) << a.text;
  // The reply is parsed to strip its JSON quotes. Each folder holds its own document, so the
  // second save did not overwrite the first.
  EXPECT_EQ(vz::test::read_file(root_ / nlohmann::json::parse(a.text).get<std::string>() / "scenario.json"), "1");
  EXPECT_EQ(vz::test::read_file(root_ / nlohmann::json::parse(b.text).get<std::string>() / "scenario.json"), "2");
}

TEST(ScenarioNames, SanitizerKeepsLettersOfEveryScriptDigitsAndHyphens) {
  // Each refused character becomes one underscore, counted in characters and not bytes: "€" takes
  // three bytes in UTF-8 but gives a single one. With the underscore already before it, the result
  // ends in two.
  EXPECT_EQ(vz::testing_tools::sanitize_name_component("Élève 3e-a/b.c\\d_€"), "Élève_3e-a_b_c_d__");
  EXPECT_EQ(vz::testing_tools::default_scenarios_root().filename(), "test-scenarios");
}

}  // namespace
