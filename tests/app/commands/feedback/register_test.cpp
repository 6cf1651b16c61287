// The front-end commands and the remote-control methods, as a host calls them, with the service
// settings taken from the environment.
#include <future>

#include "app/dispatch/registry.hpp"
#include "tests/app/commands/feedback/fixture.hpp"
#include "tests/app/dispatch/call_helper.hpp"
#include "tests/stubs/zip_writer.hpp"

void vz_register_feedback(vz::dispatch::Registry& r);

namespace {

using vz::test::MakerService;
using vz::test::ScopedEnv;

// Calls go through the registry, so the service settings come from environment variables instead
// of service(). The base class builds its stub first, which is why url_ can ask for its address
// here.
class FeedbackCommands : public vz::test::MakerFixture {
 protected:
  vz::dispatch::Outcome route(const vz::dispatch::Registry& r, const std::string& method, nlohmann::json args) {
    std::promise<vz::dispatch::Outcome> p;
    // The answer comes through a callback. The future holds the caller until then, which also
    // keeps the captured promise alive.
    auto f = p.get_future();
    vz::dispatch::route_command(r, method, std::move(args), app_,
                          [&](vz::dispatch::Outcome o) { p.set_value(std::move(o)); });
    return f.get();
  }
  // The added slash shows that a base address ending in one works too.
  ScopedEnv url_{"VIZARAVU_MAKER_URL", maker_.base_url() + "/"};
  ScopedEnv token_{"VIZARAVU_MAKER_TOKEN", MakerService::kToken};
  ScopedEnv key_{"VIZARAVU_FEEDBACK_KEY", MakerService::kKey};
  // Unset for the tests of this class, whatever the environment of the test run says, since this
  // variable marks a development machine.
  ScopedEnv dev_{"ZRGEN_ROOT", std::nullopt};
  vz::base::AppHandle app_{vz::base::AppHandle::Options{}};
};

TEST_F(FeedbackCommands, CommandsAndMethodsAnswerWhatTheFrontEndReads) {
  vz::dispatch::Registry r;
  vz_register_feedback(r);
  vz::test::ZipWriter zip;
  // One file in the archive and revision 7 in the manifest: the sync must answer filesWritten 1,
  // and the installed revision goes from 0 to 7.
  zip.add("6e/fractions.sty", "x", vz::test::ZipMethod::Zstandard);
  std::string bytes = zip.finish();
  maker_.publish_archive("bank.zip", bytes);
  maker_.manifest_for("bank.zip", bytes, 7);

  using vz::test::dispatch;
  EXPECT_EQ(dispatch(r, app_, "get_content_revision", "{}"), vz::test::success("0"));
  EXPECT_FALSE(dispatch(r, app_, "sync_official_inputs", R"({"force":false})")->ok);  // allowDev is required
  EXPECT_EQ(dispatch(r, app_, "sync_official_inputs", R"({"force":false,"allowDev":false})"),
            vz::test::success(R"({"revision":7,"filesWritten":1})"));
  EXPECT_EQ(dispatch(r, app_, "get_feedback_config", "{}"),
            vz::test::success(R"({"enabled":true,"maxPayloadKb":32,"minAppVersion":"0.0.0"})"));
  auto sent = dispatch(r, app_, "submit_feedback", R"({"envelope":{"type":"bug","message":"m"}})");
  ASSERT_TRUE(sent && sent->ok) << *sent;
  EXPECT_NE(sent->text.find(R"("status":"sent")"), std::string::npos) << sent->text;
  // The report was delivered at once, so the flush finds nothing and the count of posts stays at
  // 1.
  EXPECT_EQ(dispatch(r, app_, "flush_feedback_outbox", "{}"), vz::test::success(R"({"sent":0,"stillQueued":0})"));
  EXPECT_EQ(maker_.requests_to("feedback").size(), 1u);

  // The remote control: the same operations; flags that are null or absent count as false.
  EXPECT_EQ(route(r, "get_content_revision", nlohmann::json::object()), nlohmann::json(7));
  auto check = route(r, "check_official_inputs", nlohmann::json::object());
  ASSERT_TRUE(check);
  EXPECT_EQ(check->dump(), R"({"availableRevision":7,"installedRevision":7,"summary":"Edition 7","updateAvailable":false})");
  // A text such as "yes" does not count as true either. Without force, the bank filled by the sync
  // above is then refused.
  auto refused = route(r, "sync_official_inputs", {{"force", nullptr}, {"allow_dev", "yes"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("La banque officielle n'est pas vide")) << refused.error();
}

TEST_F(FeedbackCommands, ADevelopmentMachineNeedsAllowDev) {
  vz::dispatch::Registry r;
  vz_register_feedback(r);
  ScopedEnv dev{"ZRGEN_ROOT", ""};
  // force does not replace allowDev: the refusal comes although force is true, and before any
  // request.
  auto a = vz::test::dispatch(r, app_, "sync_official_inputs", R"({"force":true,"allowDev":false})");
  ASSERT_FALSE(a->ok);
  EXPECT_NE(a->text.find("Machine de développement détectée"), std::string::npos) << a->text;
  EXPECT_TRUE(maker_.requests().empty());
}

}  // namespace
