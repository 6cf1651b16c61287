// The publication commands as the front end calls them: names, argument keys, answers.
#include <gtest/gtest.h>

#include "app/dispatch/registry.hpp"
#include "tests/app/dispatch/call_helper.hpp"
#include "workspace.hpp"

// Declared by hand in the global namespace; the definition must keep this exact signature or the
// test no longer links.
void vz_register_sharing(vz::dispatch::Registry&);

namespace fs = std::filesystem;
using namespace vz;

namespace {

// Calls commands by name through a registry, with JSON arguments, as the front end does. `w` comes
// first because the application state points into it: members are destroyed in reverse order, so
// `app` is gone before the cache is.
struct Harness {
  test::SharingWorkspace w;
  dispatch::Registry registry;
  base::AppHandle app{base::AppHandle::Options{}};
  Harness() {
    vz_register_sharing(registry);
    // The deleter does nothing because the cache is a member of `w`; the default one would delete
    // memory that was never allocated on its own.
    app.state().manage(std::shared_ptr<shared::SharingCache>(&w.cache, [](auto*) {}));
  }
  test::Reply call(const std::string& name, const nlohmann::json& args) {
    return *test::dispatch(registry, app, name, dispatch::Payload{args});
  }
};

}  // namespace

TEST(SharingCommands, AnswerTheReminderOfTheFrontEnd) {
  Harness h;
  h.w.enable();
  h.w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  EXPECT_EQ(h.call("get_publish_queue", nlohmann::json::object()), test::success("[]"));
  auto queued = h.call("queue_for_publish", {{"classe", "5A"}, {"date", "12_09_2025"}, {"publishMode", "on_date"},
                                             {"publishTime", "06:00"}});
  ASSERT_TRUE(queued.ok) << queued.text;
  auto id = nlohmann::json::parse(queued.text)["id"].get<std::string>();
  // "Publier": publish_now, then the queued item is cancelled.
  auto published = h.call("publish_now", {{"classe", "5A"}, {"date", "12_09_2025"}, {"configRoot", h.w.config},
                                          {"generatedBase", h.w.base}});
  ASSERT_TRUE(published.ok) << published.text;
  EXPECT_EQ(nlohmann::json::parse(published.text)["success"], true);
  // Answers true because publish_now left the queue alone, so the item was still there. With it
  // gone, the next run has nothing to publish.
  EXPECT_EQ(h.call("cancel_publish", {{"id", id}}), test::success("true"));
  EXPECT_EQ(h.call("process_pending_publishes", {{"configRoot", h.w.config}, {"generatedBase", h.w.base}}),
            test::success("[]"));
  // A null limit is accepted and means the same as giving none.
  auto history = h.call("get_publish_history", {{"limit", nullptr}});
  ASSERT_TRUE(history.ok);
  EXPECT_EQ(nlohmann::json::parse(history.text).size(), 1u);
  // The 22 characters end just before the count for the month, which depends on today's date.
  EXPECT_EQ(h.call("get_sharing_stats", nlohmann::json::object()).text.substr(0, 22), R"({"total":1,"classes":1)");
}

TEST(SharingCommands, RefuseArgumentsThatDoNotFit) {
  Harness h;
  // A number written as a float is refused even when its value is whole.
  auto limit = h.call("get_publish_history", {{"limit", 5.0}});
  EXPECT_FALSE(limit.ok);
  EXPECT_NE(limit.text.find("invalid args `limit` for command `get_publish_history`"), std::string::npos) << limit.text;
  auto settings = h.call("save_sharing_settings",
                         {{"configRoot", h.w.config}, {"settings", {{"zr_sharing_mode", nullptr}}}});
  EXPECT_FALSE(settings.ok);
  EXPECT_FALSE(fs::exists(fs::path(h.w.config) / "settings-sharing.json"));
  // A NUL in the folder, or in the publish folder, is refused before anything is made.
  const std::string cut = (fs::path(h.w.config).parent_path() / "coupe").string();
  // The NUL is added as a std::string of length one, since a literal would end there. If the path
  // were cut at the NUL, a folder named "coupe" would appear, which the check on `cut` below would
  // catch.
  auto nul_root = h.call("save_sharing_settings", {{"configRoot", cut + std::string(1, '\0') + "x"}, {"settings", nlohmann::json::object()}});
  EXPECT_EQ(nul_root.text.find("caractère nul interdit") != std::string::npos, true) << nul_root.text;
  auto nul_dir = h.call("save_sharing_settings", {{"configRoot", h.w.config},
                                                  {"settings", {{"zr_sharing_publish_dir", cut + std::string(1, '\0') + "x"}}}});
  EXPECT_FALSE(nul_dir.ok);
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(fs::path(h.w.config) / "settings-sharing.json"));
  // A string where an object is expected: the error names the expected type.
  auto kind = h.call("save_sharing_settings", {{"configRoot", h.w.config}, {"settings", "on"}});
  EXPECT_NE(kind.text.find("struct SharingSettings"), std::string::npos) << kind.text;
  // A negative index is refused as an argument.
  EXPECT_FALSE(h.call("queue_period_for_publish", {{"generatedBase", h.w.base}, {"configRoot", h.w.config},
                                                    {"classId", "5A"}, {"periodIndex", -1}})
                   .ok);
}
