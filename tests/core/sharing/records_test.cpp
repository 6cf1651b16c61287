// The sharing settings file and the publish list files: what reads, what is refused, what is written.
#include <gtest/gtest.h>

#include "core/sharing/queue.hpp"
#include "core/sharing/settings.hpp"
#include "tests/support/support.hpp"

using namespace vz;
using namespace vz::sharing;

// Feeds JSON texts to the readers of the sharing settings and the publish list, then checks the
// exact text the writers produce. Settings go through a real file in a temporary directory,
// because their reader takes a path and tells an absent file from a damaged one; publish lists are
// parsed straight from strings. Both readers take a record as an object by key or as an array by
// position. Both refuse a text as a whole: a defect gives default settings with the state damaged,
// or no list at all.
TEST(SharingSettingsFile, EveryDefectReadsAsAllDefaults) {
  SharingSettings enabled;
  enabled.zr_sharing_enabled = true;
  SharingSettings positional;
  positional.zr_sharing_enabled = true;
  positional.zr_sharing_publish_dir = "/p";
  struct Case {
    const char* text;
    SettingsFileState state;
    // Compared in the damaged cases too. Several of those texts set zr_sharing_enabled to true
    // before the defect and still expect a default record, so a reader that kept the fields it had
    // already read would fail.
    SharingSettings expected;
  } cases[] = {
      {"{}", SettingsFileState::valid, {}},
      {R"({"zr_sharing_enabled": true})", SettingsFileState::valid, enabled},
      {R"({"zr_sharing_enabled": true, "other": 3})", SettingsFileState::valid, enabled},
      {R"([true, "/p"])", SettingsFileState::valid, positional},
      {R"({"zr_sharing_enabled": true, "zr_sharing_compress": "yes"})", SettingsFileState::damaged, {}},
      {R"({"zr_sharing_enabled": true, "zr_sharing_mode": null})", SettingsFileState::damaged, {}},
      {R"({"zr_sharing_enabled": true, "zr_sharing_enabled": true})", SettingsFileState::damaged, {}},
      {"\xEF\xBB\xBF{\"zr_sharing_enabled\": true}", SettingsFileState::damaged, {}},
      {R"({"zr_sharing_enabled": true} x)", SettingsFileState::damaged, {}},
      {R"([true, "", "", "", true, {}, true, 1])", SettingsFileState::damaged, {}},
      {R"({"zr_sharing_share_links": {"a": 1}})", SettingsFileState::damaged, {}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::write_file(dir / "s.json", c.text);
    auto got = read_sharing_settings_file(dir / "s.json");
    EXPECT_EQ(got.state, c.state) << c.text;
    EXPECT_EQ(got.settings, c.expected) << c.text;
  }
  // Nothing creates missing.json, so this is the one path to the absent state, which must stay
  // distinct from damaged.
  EXPECT_EQ(read_sharing_settings_file(dir / "missing.json").state, SettingsFileState::absent);
}

TEST(SharingSettingsFile, WrittenFormHasTheSevenKeysInOrder) {
  EXPECT_EQ(settings_file_text({}),
            "{\n"
            "  \"zr_sharing_enabled\": false,\n"
            "  \"zr_sharing_publish_dir\": \"\",\n"
            "  \"zr_sharing_mode\": \"manual\",\n"
            "  \"zr_sharing_publish_time\": \"06:00\",\n"
            "  \"zr_sharing_confirm_before_send\": true,\n"
            "  \"zr_sharing_share_links\": {},\n"
            "  \"zr_sharing_compress\": true\n"
            "}");
  SharingSettings s;
  s.zr_sharing_share_links = {{"5A", "https://é"}};
  auto text = settings_file_text(s);
  // The accented letter is written as it is, not as an escape. A filled map spreads over lines
  // indented by four spaces, while the empty one in the text above stays on one line.
  EXPECT_NE(text.find("\"zr_sharing_share_links\": {\n    \"5A\": \"https://é\"\n  },"), std::string::npos) << text;
  // A repeated link key keeps its last value.
  auto links = json::read_text_as<SharingSettings>(R"({"zr_sharing_share_links": {"a": "1", "a": "2"}})");
  ASSERT_TRUE(links) << links.error();
  EXPECT_EQ(links->zr_sharing_share_links.at("a"), "2");
}

TEST(PublishListFile, OneBadEntrySpoilsTheWholeList) {
  // Holds the required keys only: error and targetPath may be left out of an object. Placed before
  // a faulty entry, it shows that a good neighbour does not rescue the list.
  const std::string good = R"({"id":"a","classe":"5A","date":"12_09_2025","publishAt":"x","status":"pending","files":[]})";
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"[" + good + "]", true},
      {"[]", true},
      {"not json", false},
      {R"([{"id":"a","classe":"5A","date":"d","publishAt":"x","status":"pending"}])", false},
      {R"([{"id":"a","classe":"5A","date":"d","publishAt":"x","status":"sent","files":[]}])", false},
      {"[" + good + R"(,["a","5A","d","x","published",["f"],null]])", true},
      {"[" + good + R"(,["a","5A","d","x","published",["f"]]])", false},
      {R"([{"id":"a","id":"b","classe":"5A","date":"d","publishAt":"x","status":"pending","files":[]}])", false},
      {R"([{"id":"a","classe":"5A","date":"d","publishAt":"x","status":{"failed":null},"files":[],"more":1}])", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_publish_list(c.text).has_value(), c.reads) << c.text;
  auto seven = parse_publish_list(R"([["a","5A","d","x","published",["f"],null]])");
  // An entry has eight fields, so seven positions are one short: the null and the position left
  // out both read as unset. Six positions are refused in the table above.
  EXPECT_FALSE((*seven)[0].targetPath);
  EXPECT_FALSE((*seven)[0].error);
}

TEST(PublishListFile, ErrorIsAlwaysWrittenTargetOnlyWhenSet) {
  PublishQueueItem a{"id1", "5A", "12_09_2025", "2025-09-12T06:00:00+02:00", PublishStatus::pending, {}, {}, {}};
  PublishQueueItem b = a;
  b.status = PublishStatus::published;
  b.files = {"/p/5A/2025/09/quiz_12_09_2025_5A.pdf"};
  b.targetPath = b.files[0];
  EXPECT_EQ(to_json(a).dump(),
            R"({"id":"id1","classe":"5A","date":"12_09_2025","publishAt":"2025-09-12T06:00:00+02:00","status":"pending","files":[],"error":null})");
  // The comparison starts at the error key, since the keys before it are covered by the first
  // record; it also fixes targetPath as the last key.
  EXPECT_EQ(to_json(b).dump().substr(to_json(b).dump().find("\"error\"")),
            R"("error":null,"targetPath":"/p/5A/2025/09/quiz_12_09_2025_5A.pdf"})");
  auto back = parse_publish_list(publish_list_text({a, b}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<PublishQueueItem>{a, b}));
  EXPECT_EQ(publish_list_text({}), "[]");
}
