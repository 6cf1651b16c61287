// The bridge as both hosts drive it: message in, reply text out.
#include "app/base/app_handle.hpp"
#include "app/shell/bridge.hpp"
#include "app/dispatch/registry.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "tests/app/shell/program_commands.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vz::shell;
using nlohmann::json;

namespace {

// Collects the replies a page would receive, from any thread.
struct Page {
  std::mutex m;
  std::condition_variable cv;
  std::vector<json> got;
  SendFn send() {
    return [this](std::string text) {
      std::lock_guard lock(m);
      got.push_back(json::parse(text));
      cv.notify_all();
    };
  }
  json wait_one() {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, vz::test::patience(std::chrono::seconds(10)), [&] { return !got.empty(); }));
    if (got.empty()) return nullptr;
    json j = got.front();
    got.erase(got.begin());
    return j;
  }
};

struct BridgeFixture : ::testing::Test {
  vz::base::AppHandle app{{}};
  std::vector<std::vector<std::string>> launched;
  vz::test::TempDir kept_dir;
  // The program's commands and the shell's calls, in one table, as main builds it.
  vz::dispatch::Registry table = vz::test::program_commands();
  Plugins plugins{app,
                  [&] {
                    PluginOptions o;
                    o.host_kind = "browser";
                    o.launcher = [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
                      launched.push_back(argv);
                      return {};
                    };
                    o.page_storage = kept_dir / "page-storage.json";
                    return o;
                  }(),
                  table};
  Bridge bridge{app, table};
  Page page;

  json call(const std::string& text) {
    bridge.handle_message(text, page.send());
    return page.wait_one();
  }
};

}  // namespace

TEST_F(BridgeFixture, AnswersByIdWithValueOrError) {
  struct Case {
    std::string request;
    json expected;
  } cases[] = {
      {R"({"id":1,"cmd":"plugin:app|version","args":{}})", {{"id", 1}, {"ok", true}, {"value", "0.1.5"}}},
      {R"({"id":2,"cmd":"plugin:app|echo","args":{"text":"été","n":[1,2]}})",
       {{"id", 2}, {"ok", true}, {"value", {{"text", "été"}, {"n", {1, 2}}}}}},
      {R"({"id":3,"cmd":"plugin:host|kind"})", {{"id", 3}, {"ok", true}, {"value", "browser"}}},
      // Names nobody registers, exactly as received (case and blanks count).
      {R"({"id":4,"cmd":"Compile_question_set ","args":{}})",
       {{"id", 4}, {"ok", false}, {"error", "Command Compile_question_set  not found"}}},
      {R"({"id":5,"cmd":"plugin:nope|x","args":{}})", {{"id", 5}, {"ok", false}, {"error", "Command plugin:nope|x not found"}}},
      {R"({"id":6.5,"cmd":42})", {{"id", 6.5}, {"ok", false}, {"error", "invalid bridge message: `cmd` must be a string"}}},
      {R"({"id":7,"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})",
       {{"id", 7}, {"ok", false},
        {"error", "Adresse refusée (seuls http, https, mailto et tel s'ouvrent) : file:///etc/passwd"}}},
      {R"({"id":8,"cmd":"plugin:dialog|confirm","args":{"message":"?"}})",
       {{"id", 8}, {"ok", false}, {"error", "Dialogues natifs indisponibles dans ce mode d'affichage"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.request), c.expected) << c.request;
}

TEST_F(BridgeFixture, AnswersAMessageItCannotReadUnderANullId) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "Message illisible : ce n'est pas un texte JSON"},
      {"not json", "Message illisible : ce n'est pas un texte JSON"},
      {"[]", "Message illisible : un objet {id, cmd, args} est attendu"},
      {R"({"cmd":"plugin:app|version"})", "Message illisible : il ne porte pas d'identifiant numérique (id)"},
      {R"({"id":"1","cmd":"x"})", "Message illisible : il ne porte pas d'identifiant numérique (id)"},
  };
  for (const auto& c : cases) {
    const json r = call(c.text);
    EXPECT_TRUE(r["id"].is_null()) << c.text;
    EXPECT_EQ(r["ok"], false) << c.text;
    EXPECT_TRUE(r["error"].get<std::string>().starts_with(c.error)) << c.text << ": " << r["error"];
  }
  // The bridge goes on answering calls.
  EXPECT_EQ(call(R"({"id":9,"cmd":"plugin:app|version"})")["id"], 9);
  EXPECT_TRUE(page.got.empty());
}

TEST_F(BridgeFixture, CommandsAnswerThroughTheHostFromTheirWorker) {
  // A stand-in command table: "later" answers from another thread, "record" answers a record it
  // wrote as text itself, "forgets" drops its call, "throws" fails inside the table, every other
  // name goes to the host's table.
  Bridge b(app, [this](vz::dispatch::Call c, vz::base::AppHandle& a) {
    if (c.name == "record") {
      std::expected<vz::dispatch::JsonText, std::string> r = vz::dispatch::JsonText{R"({"b":1e-6,"a":["\u00e9",null]})"};
      c.resolve(vz::dispatch::result_answer(std::move(r)));
      return true;
    }
    if (c.name == "later") {
      a.spawn([c = std::move(c)] { c.resolve(vz::dispatch::Answer::success((*c.payload.json())["x"])); });
      return true;
    }
    if (c.name == "forgets") return true;
    if (c.name == "throws") throw std::runtime_error("table broken");
    return vz::dispatch::invoke_handler(std::move(c), a, table);
  });
  auto run = [&](const std::string& text) {
    b.handle_message(text, page.send());
    return page.wait_one();
  };
  EXPECT_EQ(run(R"({"id":1,"cmd":"later","args":{"x":5}})"), (json{{"id", 1}, {"ok", true}, {"value", 5}}));
  // The record itself reaches the page, not a string holding its text.
  EXPECT_EQ(run(R"({"id":6,"cmd":"record"})"),
            (json{{"id", 6}, {"ok", true}, {"value", {{"b", 1e-6}, {"a", {"é", nullptr}}}}}));
  // A call dropped unanswered still settles the page's promise.
  EXPECT_EQ(run(R"({"id":2,"cmd":"forgets"})"),
            (json{{"id", 2}, {"ok", false}, {"error", "Command forgets ended without an answer"}}));
  EXPECT_EQ(run(R"({"id":3,"cmd":"throws"})"), (json{{"id", 3}, {"ok", false}, {"error", "table broken"}}));
  EXPECT_EQ(run(R"({"id":4,"cmd":"other"})"), (json{{"id", 4}, {"ok", false}, {"error", "Command other not found"}}));
  // The shell's calls are entries of the host's table like any other.
  EXPECT_EQ(run(R"({"id":5,"cmd":"plugin:app|version"})")["value"], "0.1.5");
}

TEST(BridgeTexts, RepliesAndWindowScriptsOfRecordTexts) {
  // A record's own text is the reply's value, whether the answer is handed over or copied.
  std::string record = R"({"a":[1.5,"\u00e9\"x"],"b":null})";
  record.reserve(4096);
  for (bool handed : {false, true}) {
    auto answer = vz::dispatch::Answer::success_text(record);
    const std::string reply = handed ? Bridge::reply_text(json(7), std::move(answer)) : Bridge::reply_text(json(7), answer);
    EXPECT_EQ(reply, "{\"id\":7,\"ok\":true,\"value\":" + record + "}");
  }
  EXPECT_EQ(Bridge::reply_text(json(8), vz::dispatch::Answer::error("non")), R"({"id":8,"ok":false,"error":"non"})");

  // The native window receives each message as a string literal, escaped as before.
  for (std::string m : {std::string(R"({"id":7,"ok":true,"value":"a\"b\\c"})"), std::string("x\n\t\x01\x7f\u00e9\u2028 /"),
                        std::string()})
    EXPECT_EQ(Bridge::receive_script(m),
              "window.__vizaravu_receive && window.__vizaravu_receive(" + json(m).dump() + ")")
        << m;
  EXPECT_EQ(Bridge::receive_script("{\"a\":\"\\n\"}"),
            R"(window.__vizaravu_receive && window.__vizaravu_receive("{\"a\":\"\\n\"}"))");
}

TEST_F(BridgeFixture, OpenerHandsOnlySafeSchemesToTheLauncher) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {{"https://example.org/a?b=1", true}, {"HTTP://example.org", true}, {"mailto:prof@ecole.fr", true},
               {"tel:+33123456789", true},          {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
               {"-oProxyCommand=x", false},         {"vizaravu://app/index.html", false}, {"http:", false},
               {"", false}};
  for (const auto& c : cases) {
    launched.clear();
    json r = call(json{{"id", 1}, {"cmd", "plugin:opener|open_url"}, {"args", {{"url", c.url}}}}.dump());
    EXPECT_EQ(r["ok"], c.opened) << c.url;
    if (c.opened) {
      ASSERT_EQ(launched.size(), 1u);
      EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", c.url}));
    } else {
      EXPECT_TRUE(launched.empty()) << c.url;
    }
  }
}

TEST_F(BridgeFixture, EventsEmittedByThePageReachEveryListenerFromAWorker) {
  std::mutex m;
  std::vector<std::pair<std::thread::id, json>> seen;
  app.listen("", [&](const std::string& e, const json& p) {
    std::lock_guard lock(m);
    seen.push_back({std::this_thread::get_id(), {{"event", e}, {"payload", p}}});
  });
  EXPECT_EQ(call(R"({"id":1,"cmd":"plugin:event|emit","args":{"event":"tick","payload":{"n":1}}})")["ok"], true);
  app.drain();
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].first, std::this_thread::get_id());
  EXPECT_EQ(seen[0].second, (json{{"event", "tick"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(Bridge::event_text("tick", 1), R"({"event":"tick","payload":1})");
}

TEST_F(BridgeFixture, ScopedFilesStayInsideTheApplicationFolders) {
  // The config and data folders are in scope too: point them inside `base`. The system's temporary
  // folder is every program's, not the application's: out of scope.
  vz::test::TempDir base;
  auto root = base.path() / "root", outside = base.path() / "outside";
  for (const char* d : {"root", "outside", "tmp", "cfg", "data"}) std::filesystem::create_directory(base / d);
  vz::test::ScopedEnv tmp("TMPDIR", (base / "tmp").string()), cfg("XDG_CONFIG_HOME", (base / "cfg").string()),
      data("XDG_DATA_HOME", (base / "data").string());
  app.set_workspace_root_provider([&] { return root; });
  auto fs_call = [&](const std::string& op, json args) {
    return call(json{{"id", 1}, {"cmd", "plugin:fs|" + op}, {"args", args}}.dump());
  };
  std::string file = (root / "config/notes.txt").string();
  EXPECT_EQ(fs_call("mkdir", {{"path", (root / "config").string()}})["ok"], true);
  EXPECT_EQ(fs_call("write_text_file", {{"path", file}, {"contents", "bonjour é"}})["ok"], true);
  EXPECT_EQ(fs_call("read_text_file", {{"path", file}})["value"], "bonjour é");
  EXPECT_EQ(fs_call("exists", {{"path", file}})["value"], true);
  EXPECT_EQ(fs_call("read_dir", {{"path", (root / "config").string()}})["value"],
            json::parse(R"([{"name":"notes.txt","isDirectory":false,"isFile":true,"isSymlink":false}])"));
  EXPECT_EQ(fs_call("remove", {{"path", file}})["ok"], true);
  EXPECT_FALSE(std::filesystem::exists(file));

  // Outside the scope, through "..", through a link, relative, or the root itself: refused.
  vz::test::write_file(outside / "secret.txt", "x");
  std::filesystem::create_directory_symlink(outside, root / "link");
  for (const std::string& p : {(outside / "secret.txt").string(), (root / "../outside/secret.txt").string(),
                               (root / "link/secret.txt").string(), std::string("config/notes.txt"), root.string(),
                               std::string("/etc/passwd")}) {
    json r = fs_call("read_text_file", {{"path", p}});
    EXPECT_EQ(r["ok"], false) << p;
    EXPECT_EQ(r["error"], "Chemin hors des dossiers de l'application : " + p);
    EXPECT_EQ(fs_call("remove", {{"path", p}})["ok"], false) << p;
  }
  EXPECT_TRUE(std::filesystem::exists(outside / "secret.txt"));
  EXPECT_EQ(fs_call("write_text_file", {{"path", file}})["error"], "Argument `contents` manquant ou invalide");
  const std::string in_tmp = (base / "tmp" / "autre.txt").string();
  vz::test::write_file(in_tmp, "x");
  EXPECT_EQ(fs_call("remove", {{"path", in_tmp}})["error"], "Chemin hors des dossiers de l'application : " + in_tmp);
  EXPECT_EQ(fs_call("read_text_file", {{"path", in_tmp}})["ok"], false);
  EXPECT_TRUE(std::filesystem::exists(in_tmp));
  std::filesystem::create_directories(base / "cfg" / "vi-zaravu");
  EXPECT_EQ(fs_call("write_text_file", {{"path", (base / "cfg" / "vi-zaravu" / "notes.txt").string()}, {"contents", "y"}})["ok"],
            true);
}

// The folders the page names for the program to write into (settings, scaffolding, bug reports)
// must be absolute and free of "..": a relative one would land in the start-up folder, ".." anywhere
// outside the workspace. A NUL in a settings file name is refused as a forbidden character.
TEST_F(BridgeFixture, FoldersNamedForWritingAreAbsoluteWithoutTraversal) {
  app.state().manage(std::make_shared<vz::shared::SettingsCache>());
  vz::test::TempDir base;
  const auto ws = base / "ws";
  std::filesystem::create_directories(ws);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(base.path());
  const std::string escape = (ws / "a/../../escape").string();
  const std::string report = R"(,"report":{"id":"BUG-1"}})";
  const std::string settings = R"(,"filename":"settings-ui.json","data":{}})";
  struct Case {
    std::string cmd, args, error;
  } cases[] = {
      {"save_settings_file", R"({"configRoot":")" + escape + R"(")" + settings,
       "Dossier de configuration refusé (Chemin invalide : traversée de répertoire interdite)"},
      {"save_settings_file", R"({"configRoot":"rel")" + settings,
       "Dossier de configuration refusé (Chemin invalide : un chemin absolu est attendu)"},
      {"save_settings_file", R"({"configRoot":")" + (ws / "config").string() + R"(","filename":"settings-\u0000.json","data":{}})",
       "Nom de fichier invalide : caractères interdits"},
      {"create_default_config", R"({"configRoot":")" + escape + R"("})",
       "Dossier de configuration refusé (Chemin invalide : traversée de répertoire interdite)"},
      {"create_default_config", R"({"configRoot":"rel"})",
       "Dossier de configuration refusé (Chemin invalide : un chemin absolu est attendu)"},
      {"create_default_config", R"({"configRoot":")" + (ws / "c").string() + R"(\u0000x"})",
       "Dossier de configuration refusé (Chemin invalide : caractère nul interdit)"},
      // The bug-report folder is checked by the parameter reader, as every folder a command writes into.
      {"save_bug_report", R"({"bugReportsDir":")" + escape + R"(")" + report,
       "invalid args `bugReportsDir` for command `save_bug_report`: Chemin invalide : traversée de répertoire interdite"},
      {"save_bug_report", R"({"bugReportsDir":"rel")" + report,
       "invalid args `bugReportsDir` for command `save_bug_report`: Chemin invalide : un chemin absolu est attendu"},
  };
  int id = 0;
  for (const auto& c : cases) {
    json r = call(R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + c.cmd + R"(","args":)" + c.args + "}");
    EXPECT_EQ(r["ok"], false) << c.cmd << " " << c.args;
    EXPECT_EQ(r.value("error", ""), c.error) << c.cmd << " " << c.args;
  }
  std::filesystem::current_path(cwd);
  std::size_t written = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(base.path())) ++written;
  EXPECT_EQ(written, 1u) << "only the workspace folder itself";
  // An absolute folder without traversal is written as before.
  json ok = call(R"({"id":99,"cmd":"save_bug_report","args":{"bugReportsDir":")" + (ws / "bug-reports").string() + R"(")" + report + "}");
  EXPECT_EQ(ok["ok"], true) << ok.dump();
}

// The application's folders and the close guard, as the browser host answers them (no window: the
// guard is accepted and does nothing).
TEST_F(BridgeFixture, FoldersCommandsAndCloseGuardInTheBrowserHost) {
  vz::test::TempDir d;
  vz::test::ScopedEnv home("HOME", (d / "home").string());
  vz::test::ScopedEnv data("XDG_DATA_HOME", (d / "data").string());
  struct Case {
    std::string request;
    json expected;
  } cases[] = {
      {R"({"id":1,"cmd":"plugin:path|app_local_data_dir"})", {{"id", 1}, {"ok", true}, {"value", (d / "data" / "vi-zaravu").string()}}},
      {R"({"id":2,"cmd":"plugin:path|home_dir"})", {{"id", 2}, {"ok", true}, {"value", (d / "home").string()}}},
      {R"({"id":5,"cmd":"plugin:window|set_close_guard","args":{"enabled":true}})", {{"id", 5}, {"ok", true}, {"value", nullptr}}},
      {R"({"id":6,"cmd":"plugin:window|set_close_guard","args":{}})",
       {{"id", 6}, {"ok", false}, {"error", "Argument `enabled` : booléen attendu"}}},
      {R"({"id":7,"cmd":"plugin:window|close","args":{}})", {{"id", 7}, {"ok", true}, {"value", nullptr}}},
      {R"({"id":12,"cmd":"plugin:window|show"})", {{"id", 12}, {"ok", true}, {"value", nullptr}}},
      {R"({"id":14,"cmd":"plugin:window|drawn"})", {{"id", 14}, {"ok", true}, {"value", nullptr}}},
      // The build's updater settings are empty: updates are not configured.
      {R"({"id":8,"cmd":"plugin:updater|configured"})", {{"id", 8}, {"ok", true}, {"value", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.request), c.expected) << c.request;

  // The window host's guard, close and show reach the host.
  std::vector<std::string> seen;
  plugins.options().set_close_guard = [&](bool on) { seen.push_back(on ? "guard on" : "guard off"); };
  plugins.options().close_window = [&] { seen.push_back("close"); };
  plugins.options().show_window = [&] { seen.push_back("show"); };
  plugins.options().first_screen_drawn = [&] { seen.push_back("drawn"); };
  call(R"({"id":9,"cmd":"plugin:window|set_close_guard","args":{"enabled":true}})");
  call(R"({"id":10,"cmd":"plugin:window|set_close_guard","args":{"enabled":false}})");
  call(R"({"id":13,"cmd":"plugin:window|show"})");
  call(R"({"id":15,"cmd":"plugin:window|drawn"})");
  call(R"({"id":11,"cmd":"plugin:window|close"})");
  EXPECT_EQ(seen, (std::vector<std::string>{"guard on", "guard off", "show", "drawn", "close"}));
}

// Each shell call reads its arguments by name and answers a missing or mistyped one in French,
// before it does anything; what the page keeps is written, then read back.
TEST_F(BridgeFixture, ShellCallsReadTheirArgumentsByName) {
  struct Case {
    std::string cmd;
    json args, expected;  // the reply's value, or {"error": text}
  } cases[] = {
      {"event|emit", {{"event", ""}}, {{"error", "Nom d'événement vide"}}},
      {"event|emit", {{"event", 3}}, {{"error", "Argument `event` : texte attendu"}}},
      {"opener|reveal", {{"path", nullptr}}, {{"error", "Argument `path` manquant"}}},
      {"log|log", {{"level", "warning"}}, {{"error", "Argument `message` manquant"}}},
      {"log|log", {{"message", "page prête"}, {"level", 7}}, nullptr},
      {"request|cancel", json::array(), {{"error", "Argument `requestId` manquant"}}},
      {"request|cancel", {{"requestId", "r-1"}}, false},
      {"credentials|get", {{"provider", ""}}, {{"error", "Fournisseur vide"}}},
      {"credentials|set", {{"provider", "openai"}}, {{"error", "Argument `key` manquant"}}},
      {"kept|write", {{"set", "x"}}, {{"error", "Argument `set` : objet attendu"}}},
      {"kept|write", {{"set", {{"vizaravu-ui", 1}}}}, {{"error", "Argument `set` : la valeur de « vizaravu-ui » doit être un texte"}}},
      {"kept|write", {{"remove", "a"}}, {{"error", "Argument `remove` : liste attendue"}}},
      {"kept|write", {{"remove", {"a", 2}}}, {{"error", "Argument `remove` : liste de textes attendue"}}},
      {"kept|write", {{"set", {{"a", "1"}, {"b", "2"}}}}, nullptr},
      {"kept|write", {{"remove", {"b"}}}, nullptr},
      {"kept|load", json::object(), {{"exists", true}, {"values", {{"a", "1"}}}}},
      {"fs|exists", {{"path", 1}}, {{"error", "Argument `path` manquant ou invalide"}}},
  };
  int id = 0;
  for (const auto& c : cases) {
    json r = call(json{{"id", ++id}, {"cmd", "plugin:" + c.cmd}, {"args", c.args}}.dump());
    const bool failed = c.expected.is_object() && c.expected.contains("error");
    EXPECT_EQ(r["ok"], !failed) << c.cmd << " " << c.args;
    const json got = failed ? json{{"error", r["error"]}} : r["value"];
    EXPECT_EQ(got, c.expected) << c.cmd << " " << c.args;
  }
  EXPECT_TRUE(launched.empty());
  // Only the facilities the shell has: any other name is no command.
  for (const char* name : {"plugin:fs|chmod", "plugin:dialog|pick", "plugin:app|has_commands", "plugin:app"})
    EXPECT_EQ(call(json{{"id", 1}, {"cmd", name}}.dump())["error"], std::string("Command ") + name + " not found");
}

namespace {
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
}  // namespace

TEST_F(BridgeFixture, DeeplyNestedArgumentsAreAnsweredWithAnErrorAndNothingRuns) {
  vz::test::TempDir base;
  app.state().manage(std::make_shared<vz::shared::SettingsCache>());
  const std::string cfg = (base / "config").string();
  struct Case {
    std::string cmd, head;  // the arguments before the deep value
  } cases[] = {
      {"save_settings_file", R"({"configRoot":")" + cfg + R"(","filename":"settings-ui.json","data":)"},
      {"serialize_theme_metadata", R"({"meta":)"},
      {"save_planning_config", R"({"generatedBase":")" + base.path().string() + R"(","config":)"},
      {"get_zrgen_root", R"({"x":)"},
  };
  for (std::size_t depth : {std::size_t{100000}, std::size_t{1000000}}) {
    const std::string deep = nested_arrays(depth);
    for (const auto& c : cases) {
      std::string text = R"({"id":41,"cmd":")" + c.cmd + R"(","args":)" + c.head + deep + "}}";
      json r = call(text);
      EXPECT_EQ(r["id"], 41) << c.cmd << " " << depth;
      EXPECT_EQ(r["ok"], false) << c.cmd << " " << depth;
      EXPECT_TRUE(r["error"].get<std::string>().starts_with("invalid bridge message: recursion limit exceeded at line 1 column "))
          << r["error"];
    }
    // Unclosed, or with the id after the deep value: still answered.
    EXPECT_EQ(call(R"({"id":42,"cmd":"x","args":)" + std::string(depth, '['))["id"], 42);
    EXPECT_EQ(call(R"({"cmd":"x","args":)" + deep + R"(,"id":43})")["id"], 43);
  }
  EXPECT_FALSE(std::filesystem::exists(base / "config"));
  EXPECT_FALSE(std::filesystem::exists(base / "planning.json"));
  EXPECT_TRUE(page.got.empty());
}

TEST_F(BridgeFixture, ValuesAsDeepAsTheReaderAllowsAreSavedAndReadBack) {
  vz::test::TempDir base;
  app.state().manage(std::make_shared<vz::shared::SettingsCache>());
  const std::string cfg = (base / "config").string();
  std::filesystem::create_directories(cfg);
  // The message itself is level 1 and its arguments level 2: data can nest 125 levels more
  // (a settings document is an object, holding 124 levels of arrays).
  const std::string data = R"({"deep":)" + nested_arrays(124) + "}";
  json saved = call(R"({"id":1,"cmd":"save_settings_file","args":{"configRoot":")" + cfg +
                    R"(","filename":"settings-ui.json","data":)" + data + "}}");
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  json loaded = call(R"({"id":2,"cmd":"load_settings_file","args":{"configRoot":")" + cfg +
                     R"(","filename":"settings-ui.json"}})");
  ASSERT_EQ(loaded["ok"], true) << loaded.dump();
  EXPECT_EQ(loaded["value"], json::parse(data));
  // The same depth through the other commands gets an answer (their own error for a wrong shape).
  for (const std::string& text :
       {R"({"id":3,"cmd":"serialize_theme_metadata","args":{"meta":)" + data + "}}",
        R"({"id":4,"cmd":"save_planning_config","args":{"generatedBase":")" + base.path().string() +
            R"(","config":)" + data + "}}",
        R"({"id":5,"cmd":"plugin:app|echo","args":{"x":)" + nested_arrays(125) + "}}"}) {
    json r = call(text);
    EXPECT_TRUE(r.contains("ok")) << text.substr(0, 60);
  }
}

// The window closes while the page's last write still waits for a thread of the runtime (a loaded
// machine): the plugins go only once it has landed, and the next start reads it. Before, they went
// at once and the waiting write ran on freed plugins (a run then died on a std::bad_alloc).
TEST(PluginsLifetime, ThePagesLastWriteLandsWhenTheProgramCloses) {
  vz::test::TempDir dir;
  const auto file = dir / "page-storage.json";
  vz::base::AppHandle app{{.resource_dir = {}, .async_threads = 1}};
  std::mutex m;
  std::condition_variable cv;
  bool busy = true;
  app.spawn([&] {  // the runtime's one thread, busy elsewhere
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !busy; });
  });
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(m);
    busy = false;
    cv.notify_all();
  });
  std::optional<vz::dispatch::Answer> answer;
  vz::dispatch::Registry table;
  auto plugins = std::make_unique<Plugins>(app, PluginOptions{.page_storage = file}, table);
  vz::dispatch::Call call{"plugin:kept|write", {nlohmann::json{{"set", {{"vizaravu-ui", "{\"theme\":\"nuit\"}"}}}}},
                          [&](vz::dispatch::Answer a) { answer = std::move(a); }};
  const bool taken = vz::dispatch::invoke_handler(std::move(call), app, table);
  plugins.reset();  // the program returns from its main loop
  release.join();
  ASSERT_TRUE(taken);
  ASSERT_TRUE(answer.has_value()) << "the write was answered before the plugins went";
  EXPECT_TRUE(answer->ok) << answer->value.dump();
  EXPECT_EQ(PageStorage(file).load()["values"]["vizaravu-ui"], "{\"theme\":\"nuit\"}");
}
