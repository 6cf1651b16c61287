// A teacher's week through the front-end dispatcher and the WebSocket router, on a temporary
// workspace: compose a series, save it twice on one date, browse the dates, reload each series,
// check its destinations, copy and rename its outputs and copy them to a binding folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

// Drives the question commands through two entrances that share one registry: invoke() goes
// through the front-end handler with camelCase keys, remote() through the router with snake_case
// keys. Both turn the answer into a Reply, so the tests compare values and error texts alike. The
// commands are registered once for the suite, while each test gets its own temporary workspace,
// set as the active root before any command runs. Within a test the steps build on each other:
// saved series are what the later listings, loads and checks find. Broadcast events are collected
// on the side and compared at the end.
void vz_register_questions(vz::dispatch::Registry&);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// One shape for both entrances. When ok is false, value holds the error, as a plain string in the
// cases checked here.
struct Reply {
  bool ok;
  ordered_json value;
};

class TeacherWeek : public ::testing::Test {
 protected:
  // Runs once before the first test. The registry is a function-local static, so both tests use
  // the same registrations.
  static void SetUpTestSuite() { vz_register_questions(registry()); }
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    return r;
  }

  void SetUp() override {
    vz::shared::set_active_root(ws_.path());  // the week's generated folder is this workspace's
    // The listener stores just the event's name, or an empty text if the payload has none. The
    // lock pairs with the one in events().
    listener_ = app_.listen("ws-broadcast", [this](const std::string&, const json& payload) {
      std::lock_guard lock(m_);
      events_.push_back(payload.value("event", ""));
    });
  }
  // The listener captures this, so it is removed before the fixture goes away. The root is reset
  // because the temporary folder it names is about to disappear.
  void TearDown() override {
    app_.unlisten(listener_);
    vz::shared::reset_active_root_for_tests();
  }

  // A front-end command (camelCase keys).
  Reply invoke(const std::string& name, const json& args) {
    // The callback holds its own share of the promise, so the promise lives as long as the
    // callback does, whichever thread answers.
    auto done = std::make_shared<std::promise<vz::dispatch::Answer>>();
    auto answer = done->get_future();
    vz::dispatch::Call call{name, vz::dispatch::Payload{args},
                            [done](vz::dispatch::Answer a) { done->set_value(std::move(a)); }};
    EXPECT_TRUE(vz::dispatch::invoke_handler(std::move(call), app_, registry())) << name;
    EXPECT_EQ(answer.wait_for(vz::test::patience(std::chrono::seconds(20))), std::future_status::ready) << name;
    auto a = answer.get();
    return {a.ok, a.value};
  }
  // For steps expected to succeed. A failure is reported with its text, but the value is still
  // returned, so the test goes on with whatever came back.
  ordered_json ok(const std::string& name, const json& args) {
    auto r = invoke(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.value.dump();
    return r.value;
  }

  // A WebSocket method (snake_case keys).
  Reply remote(const std::string& method, const json& args) {
    std::promise<vz::dispatch::Outcome> done;
    auto outcome = done.get_future();
    vz::dispatch::route_command(registry(), method, args, app_, [&](vz::dispatch::Outcome o) { done.set_value(std::move(o)); });
    // Blocks until the router has called back with the outcome; unlike invoke(), there is no time
    // limit.
    auto o = outcome.get();
    if (!o) return {false, ordered_json(o.error())};
    return {true, ordered_json(*o)};
  }

  // Drains before taking m_, because the listener locks m_ as well: waiting for deliveries with
  // the lock held would deadlock.
  std::vector<std::string> events() {
    app_.drain();
    std::lock_guard lock(m_);
    return events_;
  }

  vz::test::TempDir ws_;
  // m_ and events_ are declared after app_ and so are destroyed before it; the listener that uses
  // them has to be gone by then, which TearDown sees to.
  vz::base::AppHandle app_{vz::base::AppHandle::Options{}};
  std::mutex m_;
  std::vector<std::string> events_;
  int listener_ = 0;
};

TEST_F(TeacherWeek, ThroughTheFrontEnd) {
  std::string generated = (ws_ / "generated").string();
  // The class "5eme A" is filed under this level folder: the database and PDF paths expected below
  // start with generated/5eme.
  ASSERT_TRUE(fs::create_directories(ws_ / "generated" / "5eme"));

  // Monday: a new series for 5eme A, two questions written.
  auto set = ok("new_question_set", {{"classId", "5eme A"}, {"date", "15_09_2025"}});
  // Comparing the whole text also pins the key order and the number of blank questions in a new
  // set, which is three.
  EXPECT_EQ(set.dump(), R"({"classe":"5eme A","date":"15_09_2025","questions":[)"
                        R"({"theme":"","enonce":"","reponse":"","details":"","prompt":""},)"
                        R"({"theme":"","enonce":"","reponse":"","details":"","prompt":""},)"
                        R"({"theme":"","enonce":"","reponse":"","details":"","prompt":""}]})");
  json q1 = {{"theme", "Fractions"}, {"enonce", "Simplifier $\\frac{6}{8}$"}, {"reponse", "$\\frac34$"},
             {"details", ""}, {"prompt", ""}};
  json q4 = {{"theme", "Calcul"}, {"enonce", "12 \u00d7 5"}, {"reponse", "60"}, {"details", ""}, {"prompt", ""}};
  set = ok("update_question", {{"questionSet", set}, {"index", 0}, {"question", q1}});
  // Index 3 is one past the last of the three questions, so the set grows to four; index 2 stays
  // blank.
  set = ok("update_question", {{"questionSet", set}, {"index", 3}, {"question", q4}});
  EXPECT_EQ(set["questions"].size(), 4u);
  EXPECT_EQ(ok("get_question", {{"questionSet", set}, {"index", 3}})["reponse"], "60");
  // Reading far past the end gives a blank question, not an error.
  EXPECT_EQ(ok("get_question", {{"questionSet", set}, {"index", 40}})["enonce"], "");

  // Saved twice on the same date: two identifiers.
  auto first = ok("save_question_set", {{"questionSet", set}, {"basePath", generated}});
  // The answer is a string that contains JSON, not an object, so it has to be parsed again.
  ASSERT_TRUE(first.is_string());
  auto first_obj = json::parse(first.get<std::string>());
  EXPECT_EQ(first_obj["zrId"], "ZR_15_09_2025_5eme A");
  EXPECT_EQ(first_obj["dbPath"], (ws_ / "generated" / "5eme" / "database" / "database_2025_09.json").string());
  // Filling index 1 between the saves lets the two stored series be told apart: the first has 2
  // filled questions (0 and 3), the second 3 (0, 1 and 3).
  set = ok("update_question", {{"questionSet", set}, {"index", 1}, {"question", q4}});
  auto second = json::parse(ok("save_question_set", {{"questionSet", set}, {"basePath", generated}}).get<std::string>());
  // The plain identifier is taken, so the number 2 goes into the prefix and the first series is
  // not overwritten.
  EXPECT_EQ(second["zrId"], "ZR2_15_09_2025_5eme A");

  // Browsing: the year, the month, the two series of the month (newest identifier first).
  auto years = ok("list_available_dates", {{"generatedBase", generated}, {"classe", "5eme A"}});
  // The arguments choose the level of the answer: no year lists years, a year lists its months, a
  // year and a month list the series.
  EXPECT_EQ(years.dump(), R"({"resultType":"years","items":[{"year":"2025"}]})");
  auto months = ok("list_available_dates", {{"generatedBase", generated}, {"classe", "5eme A"}, {"year", "2025"}});
  EXPECT_EQ(months.dump(), R"({"resultType":"months","items":[{"month":"09"}]})");
  auto dates = ok("list_available_dates",
                  {{"generatedBase", generated}, {"classe", "5eme A"}, {"year", "2025"}, {"month", "09"}});
  EXPECT_EQ(dates.dump(), R"({"resultType":"dates","items":[)"
                          R"({"date":"15_09_2025","filename":"ZR2_15_09_2025_5eme A","filledCount":3,"hasPartage":false},)"
                          R"({"date":"15_09_2025","filename":"ZR_15_09_2025_5eme A","filledCount":2,"hasPartage":false}]})");

  // Each series reloads by its identifier.
  for (const auto& [id, count] : std::vector<std::pair<std::string, std::size_t>>{{"ZR_15_09_2025_5eme A", 4},
                                                                                  {"ZR2_15_09_2025_5eme A", 4}}) {
    auto back = ok("load_question_set_from_database",
                   {{"generatedBase", generated}, {"classe", "5eme A"}, {"date", "15_09_2025"}, {"zrId", id}});
    // Blank questions are stored too, so both series come back with four although fewer are
    // filled.
    EXPECT_EQ(back["questions"].size(), count) << id;
    EXPECT_EQ(back["questions"][0]["theme"], "Fractions");
    // Only the second save had "60" at index 1, which proves that zrId picked the right series of
    // the date.
    EXPECT_EQ(back["questions"][1]["reponse"], id.starts_with("ZR2") ? "60" : "") << id;
  }
  // Another class of the level sharing the folder finds none of these.
  auto other = invoke("load_question_set_from_database",
                      {{"generatedBase", generated}, {"classe", "5eme B"}, {"date", "15_09_2025"}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, "Série non trouvée pour 5eme B / 15_09_2025");

  // Destinations: the database entry of the first series is taken, nothing compiled yet.
  auto dest = ok("check_destination_paths", {{"classe", "5eme A"}, {"date", "15_09_2025"}, {"generatedBase", generated}});
  // One taken destination is enough for a collision: files[2], the database entry, exists while
  // files[0] does not.
  EXPECT_EQ(dest["hasCollision"], true);
  EXPECT_EQ(dest["files"][2]["exists"], true);
  EXPECT_EQ(dest["files"][0]["exists"], false);

  // The compiled outputs (as compilation leaves them), copied, renamed and synchronised.
  fs::path pdf_dir = ws_ / "generated" / "5eme" / "pdf" / "2025" / "09";
  // Year and month come from the date: 15_09_2025 leads to pdf/2025/09.
  fs::create_directories(pdf_dir);
  vz::test::write_file(pdf_dir / "ZR_15_09_2025_5eme A.pdf", "%PDF-1.5");
  vz::test::write_file(pdf_dir / "ZR_15_09_2025_5eme A_partage.pdf", "%PDF-1.5 partage");
  auto pdf = ok("check_pdf_exists", {{"classe", "5eme A"}, {"date", "15_09_2025"}, {"generatedBase", generated}});
  EXPECT_EQ(pdf["exists"], true);
  EXPECT_EQ(pdf["path"], (pdf_dir / "ZR_15_09_2025_5eme A.pdf").string());
  auto listed = ok("list_generated_files", {{"classe", "5eme A"}, {"date", "15_09_2025"}, {"generatedBase", generated}});
  EXPECT_EQ(listed.size(), 3u);  // two PDFs and the database file
  dates = ok("list_available_dates", {{"generatedBase", generated}, {"classe", "5eme A"}, {"year", "2025"}, {"month", "09"}});
  // The _partage file carries the first series' identifier, which is listed second, after ZR2. The
  // flag was false before the file was written.
  EXPECT_EQ(dates["items"][1]["hasPartage"], true);

  // The export folder does not exist yet, so copy_file has to create it for the copy to succeed.
  std::string copy = (ws_ / "export" / "vendredi.pdf").string();
  EXPECT_TRUE(invoke("copy_file", {{"from", (pdf_dir / "ZR_15_09_2025_5eme A.pdf").string()}, {"to", copy}}).ok);
  EXPECT_TRUE(invoke("rename_file", {{"from", copy}, {"to", (ws_ / "export" / "semaine38.pdf").string()}}).ok);
  EXPECT_TRUE(fs::exists(ws_ / "export" / "semaine38.pdf"));
  EXPECT_TRUE(invoke("ensure_directory", {{"path", (ws_ / "classeur").string()}}).ok);
  auto synced = ok("sync_to_binding", {{"sourcePath", (pdf_dir / "ZR_15_09_2025_5eme A.pdf").string()},
                                       {"generatedBase", generated},
                                       {"bindingBase", (ws_ / "classeur").string()}});
  // The path below generatedBase is kept under bindingBase, so the binding folder mirrors level,
  // kind, year and month.
  EXPECT_EQ(synced, (ws_ / "classeur" / "5eme" / "pdf" / "2025" / "09" / "ZR_15_09_2025_5eme A.pdf").string());
  EXPECT_EQ(vz::test::read_file(synced.get<std::string>()), "%PDF-1.5");

  // A legacy question-set file and its listing.
  auto file = ok("save_question_set_legacy", {{"questionSet", set}, {"basePath", (ws_ / "outputs").string()}});
  auto files = ok("list_question_sets", {{"classe", "5eme A"}, {"basePath", (ws_ / "outputs").string()}});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["filepath"], file);
  // The set in hand is the one saved second: questions 0, 1 and 3 are filled, and all four slots
  // are written.
  EXPECT_EQ(files[0]["filledCount"], 3);
  EXPECT_EQ(ok("load_question_set", {{"filePath", file}})["questions"].size(), 4u);

  // Argument failures are the dispatcher's; the front-end commands broadcast nothing.
  auto missing = invoke("save_question_set", {{"basePath", generated}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("questionSet"), std::string::npos);
  // The front end refuses the text "yes" for a flag, while the router test below passes the same
  // text and succeeds.
  auto bad_flag = invoke("get_default_paths", {{"useLocal", "yes"}});
  EXPECT_FALSE(bad_flag.ok);
  // Two successful database saves have happened by now, so an empty list shows that this entrance
  // stays silent even on success.
  EXPECT_TRUE(events().empty());
}

// Runs the same operations with snake_case keys. The updated set is saved three times unchanged,
// and those saves supply the counts and events checked further down.
TEST_F(TeacherWeek, ThroughTheWebSocketRouter) {
  std::string generated = (ws_ / "generated").string();
  auto set = remote("new_question_set", {{"class_id", "5eme A"}, {"date", "16_09_2025"}});
  ASSERT_TRUE(set.ok) << set.value.dump();
  // sty_source is an extra field the front-end test does not use; it must survive the update, the
  // save and the reload.
  json q = {{"theme", "Aires"}, {"enonce", "Aire d'un carre de cote 3"}, {"reponse", "9"}, {"details", ""},
            {"prompt", ""}, {"sty_source", "aires.sty"}};
  auto updated = remote("update_question", {{"question_set", set.value}, {"index", 0}, {"question", q}});
  ASSERT_TRUE(updated.ok);
  // JSON values: keys in byte order.
  EXPECT_EQ(updated.value["questions"][0].dump(),
            R"({"details":"","enonce":"Aire d'un carre de cote 3","prompt":"","reponse":"9","sty_source":"aires.sty","theme":"Aires"})");
  EXPECT_EQ(remote("get_question", {{"question_set", updated.value}, {"index", 0}}).value["theme"], "Aires");

  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    auto saved = remote("save_question_set", {{"question_set", updated.value}, {"base_path", generated}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    ASSERT_TRUE(saved.value.is_string());
    ids.push_back(json::parse(saved.value.get<std::string>())["zrId"]);
  }
  // Identical content is not merged: each save gets an identifier of its own.
  EXPECT_EQ(ids, (std::vector<std::string>{"ZR_16_09_2025_5eme A", "ZR2_16_09_2025_5eme A"}));
  // The router never takes an identifier from the client.
  auto forced = remote("save_question_set",
                       {{"question_set", updated.value}, {"base_path", generated}, {"override_zr_id", "X"}});
  // The override "X" has no effect, and numbering simply continues from ZR2 to ZR3.
  EXPECT_EQ(json::parse(forced.value.get<std::string>())["zrId"], "ZR3_16_09_2025_5eme A");

  auto dates = remote("list_available_dates",
                      {{"generated_base", generated}, {"classe", "5eme A"}, {"year", "2025"}, {"month", "09"}});
  ASSERT_TRUE(dates.ok);
  // In byte order "items" comes before "resultType", whereas the front end's answer starts with
  // "resultType".
  EXPECT_EQ(dates.value.begin().key(), "items");
  // Two saves from the loop and the one with the ignored override.
  EXPECT_EQ(dates.value["items"].size(), 3u);
  auto back = remote("load_question_set_from_database", {{"generated_base", generated},
                                                         {"classe", "5eme A"},
                                                         {"date", "16_09_2025"},
                                                         {"zr_id", "ZR2_16_09_2025_5eme A"}});
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(back.value["questions"][0]["sty_source"], "aires.sty");
  // Without zr_id the class and date are enough to find a series, even though three share them.
  auto latest = remote("load_question_set_from_database",
                       {{"generated_base", generated}, {"classe", "5eme A"}, {"date", "16_09_2025"}});
  EXPECT_TRUE(latest.ok);

  auto pdf = remote("check_pdf_exists", {{"classe", "5eme A"}, {"date", "16_09_2025"}, {"generated_base", generated}});
  // A PDF that is not there is a successful answer with a null path, not a failure.
  EXPECT_EQ(pdf.value.dump(), R"({"exists":false,"path":null})");
  auto files = remote("list_generated_files", {{"classe", "5eme A"}, {"date", "16_09_2025"}, {"generated_base", generated}});
  ASSERT_EQ(files.value.size(), 1u);
  EXPECT_EQ(files.value[0]["fileType"], "json");
  EXPECT_TRUE(remote("ensure_directory", {{"path", (ws_ / "x").string()}}).ok);

  {
    // HOME points into the workspace for this one command, so default folders that depend on it
    // are not made in the real home.
    vz::test::ScopedEnv home("HOME", ws_.path().string());
    auto paths = remote("get_default_paths", {{"use_local", "yes"}});
    ASSERT_TRUE(paths.ok);
    EXPECT_TRUE(fs::is_directory(paths.value["previewsBase"].get<std::string>()));
  }
  auto legacy_file = remote("list_question_sets", {{"classe", "5eme A"}, {"base_path", generated}});
  EXPECT_TRUE(legacy_file.ok);

  // Failures: the router's argument texts and the operation's own texts; no event for them.
  EXPECT_EQ(remote("save_question_set", {{"base_path", generated}}).value, "Missing required field: question_set");
  // The class name becomes part of a path, so one that climbs out with ".." is refused and nothing
  // is saved.
  EXPECT_EQ(remote("save_question_set", {{"question_set", {{"classe", "../x"}, {"date", "16_09_2025"}}},
                                         {"base_path", generated}})
                .value,
            "Chemin invalide : traversée de répertoire interdite");
  auto bad_index = remote("get_question", {{"question_set", updated.value}, {"index", -1}});
  EXPECT_FALSE(bad_index.ok);
  // Just the prefix is compared; what follows it is the detail of the conversion error.
  EXPECT_TRUE(bad_index.value.get<std::string>().starts_with("Invalid value for field 'index': "));

  // One update, then three saves, in call order. Reads, listings, new_question_set and the failed
  // calls add nothing.
  EXPECT_EQ(events(), (std::vector<std::string>{"question_updated", "question_saved", "question_saved", "question_saved"}));
}

}  // namespace
