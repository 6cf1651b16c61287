// The planning store: load (missing file, older form, version), atomic save with its layout,
// the locked read-modify-write, and the direct read without migration.
#include "core/models/planning.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.hpp"

namespace vz::models {
namespace {

namespace fs = std::filesystem;

// Follows the planning file on disk: loading it into a PlanningConfig, migrating the older form in
// memory, saving, editing through update_planning_file, and the direct read that reports an
// outcome and does not migrate. The tests that touch the disk create temporary folders of their
// own, so no file passes from one to another. period and older_form assemble the older JSON text,
// which goes to both readers: load_planning_file converts it, read_planning_direct answers
// Invalid. The last test checks folder names as plain text.
const std::string kPeriod = R"({"label":"%","start":"01_09_2025","end":"17_10_2025","template_ids":[],"target_sessions":1,"enabled":true})";

std::string period(const std::string& label) {
  std::string p = kPeriod;
  // The template must keep its '%': without it find returns npos and replace throws.
  p.replace(p.find('%'), 1, label);
  return p;
}

// The pieces are pasted in without escaping. A non-empty top has to start with its own comma,
// since it follows the closing brace of the progressions.
std::string older_form(const std::vector<std::string>& classes, const std::string& top) {
  std::string text = R"({"version":1,"classes":{)";
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (k) text += ",";
    text += "\"" + classes[k] + R"(":{"label":"L","level":"5eme","schedule":[],"validity":{"start":"a","end":"b"}})";
  }
  // Written as p2, p10, p1 so that the order after migration can be told apart from the order in
  // the file.
  text += R"(},"reuse_rules":[],"progressions":{"p2":)" + period("p2") + R"(,"p10":)" + period("p10") + R"(,"p1":)" +
          period("p1") + "}" + top + "}";
  return text;
}

TEST(PlanningStore, MissingFileIsTheEmptyPlanningAndSavesFiveLines) {
  test::TempDir d;
  // Neither parent folder exists: loading must not create them, while saving has to create both.
  const fs::path file = d / "nested" / "deeper" / "planning.json";
  auto cfg = load_planning_file(file);
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_EQ(*cfg, PlanningConfig{});
  EXPECT_FALSE(fs::exists(d / "nested"));
  ASSERT_TRUE(save_planning_file(*cfg, file));
  // Optional fields that are not set are left out, not written as null, and the text ends without
  // a newline.
  EXPECT_EQ(test::read_file(file), "{\n  \"version\": 2,\n  \"classes\": {},\n  \"reuse_rules\": []\n}");
}

TEST(PlanningStore, OlderFormIsMigratedWithoutTouchingTheFile) {
  struct Case {
    std::vector<std::string> classes;
    std::string top;
    std::string zone, year;
  };
  // The last case has neither classes nor top-level fields: the progression is still created, with
  // empty zone and school year.
  const std::vector<Case> cases = {
      {{"5A"}, R"(,"zone":"B","school_year":"2025-2026")", "B", "2025-2026"},
      {{"5A", "5B", "4C"}, R"(,"zone":"B","school_year":"2025-2026")", "B", "2025-2026"},
      {{}, "", "", ""},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    const std::string text = older_form(c.classes, c.top);
    test::write_file(d / "planning.json", text);
    auto cfg = load_planning_file(d / "planning.json");
    ASSERT_TRUE(cfg) << cfg.error();
    EXPECT_EQ(cfg->version, 2u);
    // The top-level zone and school year have moved into the progression, so they are no longer
    // set here.
    EXPECT_FALSE(cfg->zone);
    EXPECT_FALSE(cfg->school_year);
    ASSERT_TRUE(cfg->progressions);
    ASSERT_EQ(cfg->progressions->size(), 1u);
    const Progression& legacy = cfg->progressions->at("legacy");
    EXPECT_EQ(legacy.id, "legacy");
    // No single class owns the migrated progression; with 5A, 5B and 4C all three point to it.
    EXPECT_EQ(legacy.class_id, "");
    EXPECT_EQ(legacy.zone, c.zone);
    EXPECT_EQ(legacy.school_year, c.year);
    std::vector<std::string> labels;
    for (const auto& p : legacy.periods) labels.push_back(p.label);
    // Periods are sorted as text, not by number, which puts "p10" before "p2".
    EXPECT_EQ(labels, (std::vector<std::string>{"p1", "p10", "p2"}));
    // Every class keeps the document's progression.
    EXPECT_EQ(cfg->classes.size(), c.classes.size());
    for (const auto& [id, cls] : cfg->classes) EXPECT_EQ(cls.progression_id, std::optional<std::string>("legacy")) << id;
    // The migration lives in memory only; the file keeps its older form until something saves it.
    EXPECT_EQ(test::read_file(d / "planning.json"), text);
  }
}

TEST(PlanningStore, VersionsAndFormsThatLoadAsTheyAre) {
  struct Case {
    std::string text;
    std::uint32_t version;
    bool has_zone;
  };
  // Versions 0 and 1 are raised to 2, but a higher one such as 3 is neither refused nor lowered.
  const std::vector<Case> cases = {
      {R"({"version":1,"classes":{},"reuse_rules":[]})", 2, false},
      {R"({"version":0,"classes":{},"reuse_rules":[]})", 2, false},
      {R"({"version":3,"classes":{},"reuse_rules":[]})", 3, false},
      // Older form without periods: read as the current form, its top-level zone kept.
      {R"({"version":1,"classes":{},"reuse_rules":[],"progressions":{},"zone":"A","school_year":"y"})", 2, true},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    test::write_file(d / "planning.json", c.text);
    auto cfg = load_planning_file(d / "planning.json");
    ASSERT_TRUE(cfg) << c.text;
    EXPECT_EQ(cfg->version, c.version);
    EXPECT_EQ(cfg->zone.has_value(), c.has_zone);
  }
}

TEST(PlanningStore, LoadErrorsCarryThePath) {
  test::TempDir d;
  const fs::path file = d / "planning.json";
  // An empty file, a byte order mark before valid JSON, and a second value after the first: all
  // three give the same message, which names the path and no parser detail.
  for (const std::string& text : {std::string(), std::string("\xEF\xBB\xBF{\"version\":2,\"classes\":{},\"reuse_rules\":[]}"),
                                  std::string("{\"version\":2,\"classes\":{},\"reuse_rules\":[]} {}")}) {
    test::write_file(file, text);
    auto r = load_planning_file(file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Impossible de parser le fichier planning : " + file.string());
  }
  fs::remove(file);
  // A folder under the file's name is a read error; only a missing file stands for the empty
  // planning.
  fs::create_directory(file);
  EXPECT_EQ(load_planning_file(file).error(), "Impossible de lire le fichier planning : " + file.string());
  // A plain file stands where the parent folder should be, so creating that folder fails before
  // anything is written.
  test::write_file(d / "blocker", "x");
  EXPECT_EQ(save_planning_file(PlanningConfig{}, d / "blocker" / "planning.json").error(),
            "Impossible de créer le dossier : " + (d / "blocker").string());
}

TEST(PlanningStore, SaveIsAtomicAndKeepsDeclaredOrder) {
  test::TempDir d;
  const fs::path file = d / "planning.json";
  PlanningConfig cfg;
  // An empty zone is a set value: it must be written as "" and come back as such, unlike an absent
  // one, which is omitted.
  cfg.zone = "";
  // The values go by position, so a field added in the middle of ClassConfig would shift those
  // after it.
  cfg.classes["b"] = ClassConfig{"é", "5eme", std::nullopt, {{"lun", 1}}, {"a", "b"}, std::nullopt, std::nullopt};
  cfg.classes["A"] = cfg.classes["b"];
  ASSERT_TRUE(save_planning_file(cfg, file));
  const std::string text = test::read_file(file);
  // "A" is added after "b" yet written before it: classes follow the order of their keys, not of
  // insertion.
  EXPECT_LT(text.find("\"A\""), text.find("\"b\""));
  EXPECT_NE(text.find("\"label\": \"é\""), std::string::npos);
  EXPECT_NE(text.find("\"zone\": \"\""), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(*load_planning_file(file), cfg);
  // No temporary is left beside the file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"planning.json"});
}

TEST(PlanningStore, ConcurrentEditsLoseNothing) {
  test::TempDir d;
  const fs::path file = d / "planning.json";
  // Each edit adds a key of its own, c0_0 to c7_9, so 80 classes must remain. If reading and
  // saving were not under one lock, two threads could start from the same content and the later
  // save would drop the other's class.
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; file may be
    // captured by reference since every thread is joined before it goes away.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        auto r = update_planning_file(file, [&](PlanningConfig& c) -> std::expected<void, std::string> {
          c.classes["c" + std::to_string(t) + "_" + std::to_string(k)] = ClassConfig{};
          return {};
        });
        // A fatal assertion here returns from this thread's lambda only; the other threads go on.
        ASSERT_TRUE(r) << r.error();
      }
    });
  }
  for (auto& th : threads) th.join();
  auto cfg = load_planning_file(file);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->classes.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(PlanningStore, FailedChangeOrUnreadableFileWritesNothing) {
  test::TempDir d;
  const fs::path file = d / "planning.json";
  test::write_file(file, "not json");
  bool called = false;
  // The change chooses its own result type: void in the test above, int here.
  auto r = update_planning_file(file, [&](PlanningConfig&) -> std::expected<int, std::string> {
    called = true;
    return 1;
  });
  EXPECT_FALSE(r);
  // A planning that cannot be parsed stops the update before the change runs, so it is never
  // replaced by a fresh one.
  EXPECT_FALSE(called);
  EXPECT_EQ(test::read_file(file), "not json");
  fs::remove(file);
  // With no file the change starts from the empty planning. It adds a class before refusing, which
  // shows that a refusal discards the edit and does not even create the file.
  auto refused = update_planning_file(file, [](PlanningConfig& c) -> std::expected<int, std::string> {
    c.classes["x"] = {};
    return std::unexpected(std::string("non"));
  });
  EXPECT_EQ(refused.error(), "non");
  EXPECT_FALSE(fs::exists(file));
}

TEST(PlanningDirectRead, FourOutcomes) {
  using O = PlanningDirectRead::Outcome;
  struct Case {
    std::string text;  // "<dir>": planning.json is a folder; "<none>": no file
    O outcome;
    // Text the error must contain; the empty string is found in any text, so those cases check the
    // outcome alone.
    std::string mention;
  };
  // Bytes that are not UTF-8 count as Unreadable, whereas an empty or blank file is Invalid, not
  // Absent. After the value, blanks and newlines are accepted but a comma is not.
  const std::vector<Case> cases = {
      {"<none>", O::Absent, ""},
      {"<dir>", O::Unreadable, ""},
      {"{\"version\":2,\"classes\":{\"\xff\":1},\"reuse_rules\":[]}", O::Unreadable, "UTF-8"},
      {"", O::Invalid, "line"},
      {"  \n ", O::Invalid, "line"},
      {"\xEF\xBB\xBF{\"version\":2,\"classes\":{},\"reuse_rules\":[]}", O::Invalid, "line"},
      {"{\"version\":2,\"classes\":{},\"reuse_rules\":[]},", O::Invalid, "trailing"},
      {older_form({"5A"}, ""), O::Invalid, "missing field `id`"},
      {R"({"version":2,"classes":{"x":{"label":"a","level":"5","level":"5","schedule":[],"validity":["a","b"]}},"reuse_rules":[]})",
       O::Invalid, "duplicate field `level`"},
      {"{\"version\":1,\"classes\":{},\"reuse_rules\":[],\"zone\":\"A\"}\n  ", O::Loaded, ""},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    if (c.text == "<dir>") {
      fs::create_directory(d / "planning.json");
    } else if (c.text != "<none>") {
      test::write_file(d / "planning.json", c.text);
    }
    // Takes the folder and looks for planning.json in it, while load_planning_file is given the
    // file itself.
    auto r = read_planning_direct(d.path());
    EXPECT_EQ(r.outcome, c.outcome) << c.text;
    EXPECT_NE(r.error.find(c.mention), std::string::npos) << c.text << " -> " << r.error;
    if (r.outcome == O::Loaded) {
      // Version 1 and the top-level zone stay as written; load_planning_file would have raised the
      // version to 2.
      EXPECT_EQ(r.config.version, 1u);
      EXPECT_EQ(r.config.zone, std::optional<std::string>("A"));
    }
  }
}

TEST(PlanningFolderNames, OnlyOneComponentInsideTheBase) {
  // Spaces and a dot inside the name are accepted.
  for (const char* ok : {"5eme", "5eme A", "images", "a.b", "planning"}) EXPECT_TRUE(is_folder_name(ok)) << ok;
  // Backslashes and drive letters are refused along with slashes, and so is a name ending in two
  // dots, even with no separator in it.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/abs", "\\\\server\\s", "C:x", "x.."})
    EXPECT_FALSE(is_folder_name(bad)) << bad;
}

}  // namespace
}  // namespace vz::models
