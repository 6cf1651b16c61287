#include "app/setup/setup.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/commands/shared/app_cache.hpp"
#include "app/commands/workspace/discovery.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/sharing_cache.hpp"
#include "app/commands/shared/startup_tasks.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "tests/app/commands/shared/workspace_env.hpp"
#include "tests/support/patience.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

// The records of the `va_vodaze` logger while it lives, as "<level> <message>".
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%l %v");
    util::logger("va_vodaze")->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = util::logger("va_vodaze")->sinks();
    std::erase(sinks, sink_);
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  std::size_t count_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.starts_with(prefix);
    return n;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void expect_managed_state(base::AppHandle& app) {
  EXPECT_NE(app.state().get<shared::AppCache>(), nullptr);
  EXPECT_NE(app.state().get<shared::SettingsCache>(), nullptr);
  auto sharing = app.state().get<shared::SharingCache>();
  ASSERT_NE(sharing, nullptr);
  EXPECT_FALSE(sharing->queue_loaded());
  EXPECT_FALSE(sharing->history_loaded());
}

TEST(SetupApp, RootInTheApplicationFolderScaffoldedWithResources) {
  test::WorkspaceEnv w;
  test::write_file(w.xdg / "vi-zaravu" / "cache.json", "{\"last\": \"x\"}");
  LogCapture log;
  base::AppHandle app({test::source_dir() / "resources", 1});
  setup::setup_app(app);

  const fs::path root = w.app_dir / ".zrgen";
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(trimmed(lines.front()), "info Racine .zrgen active : " + root.string());
  EXPECT_EQ(log.count_starting("warning"), 0u);
  EXPECT_EQ(shared::workspace_root(), root);
  EXPECT_EQ(shared::app_resource_dir(), test::source_dir() / "resources");
  EXPECT_TRUE(fs::is_directory(root / "config"));
  EXPECT_TRUE(fs::exists(root / "config" / "settings-paths.json"));
  EXPECT_TRUE(fs::exists(root / "images" / "Fonctionnelles" / "sticker_eclair.png"));
  EXPECT_TRUE(fs::exists(root / "images" / "Fonctionnelles" / "je_calcule.png"));
  EXPECT_TRUE(fs::exists(root / "resources" / "templates" / "modele_ZR.tex"));
  // Every layout model the program ships is in the new workspace.
  for (const auto& e : fs::directory_iterator(test::source_dir() / "resources" / "templates")) {
    if (e.path().extension() == ".tex") {
      EXPECT_TRUE(fs::exists(root / "resources" / "templates" / e.path().filename())) << e.path();
    }
  }
  expect_managed_state(app);
  EXPECT_EQ(shared::cache_get(*app.state().get<shared::AppCache>(), "last"), "x");
}

// A new user's workspace, made by this very start, is marked so that the page still asks where the
// data go; the next start finds the same folder as an ordinary candidate.
TEST(SetupApp, MarksTheRootThisStartCreated) {
  test::WorkspaceEnv w;
  const std::string root = (w.app_dir / ".zrgen").string();
  auto first_candidate = [] {
    auto roots = shared::to_json(shared::discover_zrgen_roots());
    return roots.empty() ? nlohmann::ordered_json() : roots[0];
  };
  {
    base::AppHandle app({{}, 1});
    setup::setup_app(app);
    auto c = first_candidate();
    EXPECT_EQ(c.value("root", ""), root);
    EXPECT_EQ(c.value("source", ""), "exe");
    EXPECT_EQ(c.value("createdAtStartup", false), true) << c.dump();
  }
  {
    base::AppHandle app({{}, 1});
    setup::setup_app(app);
    auto c = first_candidate();
    EXPECT_EQ(c.value("root", ""), root);
    EXPECT_FALSE(c.contains("createdAtStartup")) << "second start: " << c.dump();
  }
}

// Once a root is chosen in this run, the mark is gone.
TEST(SetupApp, ChosenRootEndsTheMark) {
  test::WorkspaceEnv w;
  base::AppHandle app({{}, 1});
  setup::setup_app(app);
  ASSERT_TRUE(shared::discover_zrgen_roots().at(0).createdAtStartup);
  ASSERT_TRUE(shared::set_zrgen_root((w.app_dir / ".zrgen").string()));
  EXPECT_FALSE(shared::discover_zrgen_roots().at(0).createdAtStartup);
}

TEST(SetupApp, StartupRootInEachCase) {
  struct Case {
    const char* name;
    bool env_root;  // ZRGEN_ROOT names a workspace
    bool exe;       // the application folder can be obtained
    const char* expected;  // relative to the temporary folder
  } cases[] = {
      {"env", true, true, "envroot"},
      {"exe", false, true, "app/bin/.zrgen"},
      {"profile", false, false, "home/.zrgen"},
  };
  for (const auto& c : cases) {
    test::WorkspaceEnv w;
    std::optional<test::ScopedEnv> env;
    if (c.env_root) {
      fs::create_directories(w.tmp / "envroot" / "inputs");
      env.emplace("ZRGEN_ROOT", (w.tmp / "envroot").string());
    }
    if (!c.exe) shared::override_application_folder(std::nullopt);
    LogCapture log;
    base::AppHandle app({{}, 1});
    setup::setup_app(app);
    EXPECT_EQ(shared::workspace_root(), w.tmp / c.expected) << c.name;
    EXPECT_EQ(log.count_starting("info Racine .zrgen active : " + (w.tmp / c.expected).string()), 1u) << c.name;
    EXPECT_TRUE(fs::exists(w.tmp / c.expected / "config" / "settings-paths.json")) << c.name;
    EXPECT_FALSE(shared::app_resource_dir()) << "no resource folder given: none recorded";
  }
}

TEST(SetupApp, NoProfileNoExecutableUsesRelativeRoot) {
  test::WorkspaceEnv w;
  test::ScopedEnv no_home("HOME", std::nullopt);
  shared::override_application_folder(std::nullopt);
  const fs::path cwd = fs::current_path();
  fs::current_path(w.tmp.path());
  base::AppHandle app({{}, 1});
  setup::setup_app(app);
  fs::current_path(cwd);
  EXPECT_EQ(shared::workspace_root(), fs::path(".zrgen"));
  EXPECT_TRUE(fs::is_directory(w.tmp / ".zrgen" / "config"));
}

// Start-up sweeps what a killed run left in every folder the program writes: the workspace, an
// output folder its settings name outside it, the per-user data folder (page storage) and the
// settings folder (the cache). A fresh temporary and the user's files stay.
TEST(SetupApp, StartUpSweepsAbandonedTemporariesFromEveryFolderTheProgramWrites) {
  test::WorkspaceEnv w;
  const fs::path root = w.app_dir / ".zrgen";
  const fs::path outside = w.tmp / "sorties";
  test::write_file(root / "config" / "settings-paths.json",
                   R"({"zr_path_generated": ")" + outside.string() + R"(", "zr_planning_base_path": "generated"})");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<fs::path> abandoned = {
      util::temporary_path(root / "config" / "settings-ui.json"),
      util::temporary_path(outside / "5eme" / "5A" / "ZR_15_09_2025_5A.pdf"),
      util::temporary_path(w.tmp / "data" / "vi-zaravu" / "page-storage.json"),
      util::temporary_path(w.xdg / "vi-zaravu" / "cache.json"),
  };
  const std::vector<fs::path> kept = {
      util::temporary_path(w.tmp / "data" / "vi-zaravu" / "page-storage.json"),  // fresh: another instance
      outside / "5eme" / "5A" / "ZR_15_09_2025_5A.pdf",
      w.tmp / "data" / "vi-zaravu" / "page-storage.json",
  };
  for (const auto& p : abandoned) {
    test::write_file(p, "x");
    fs::last_write_time(p, old);
  }
  for (const auto& p : kept) test::write_file(p, "x");
  base::AppHandle app({{}, 1});
  setup::setup_app(app);
  app.drain();
  for (const auto& p : abandoned) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// A workspace that cannot be written, even by root: its parent is a regular file.
TEST(SetupApp, UnwritableWorkspaceLogsTheWarningOnceAndGoesOn) {
  test::WorkspaceEnv w;
  test::write_file(w.tmp / "blocker", "a file, not a folder");
  shared::override_application_folder(w.tmp / "blocker");
  LogCapture log;
  base::AppHandle app({{}, 1});
  setup::setup_app(app);

  const fs::path root = w.tmp / "blocker" / ".zrgen";
  EXPECT_EQ(log.count_starting("warning Scaffolding de la racine .zrgen echoue : Impossible de créer le dossier config : "),
            1u);
  EXPECT_EQ(log.count_starting("warning"), 1u);
  EXPECT_EQ(shared::workspace_root(), root) << "the root stays the one resolved";
  expect_managed_state(app);
}

// The root's start-up tasks (the official bank's repair) run on the app's pool: start-up goes on
// while one of them waits.
TEST(SetupApp, RootTasksRunOnThePoolWithoutHoldingStartUp) {
  test::WorkspaceEnv w;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto seen = std::make_shared<std::promise<std::pair<fs::path, bool>>>();
  auto done = seen->get_future();
  auto armed = std::make_shared<std::atomic<bool>>(true);
  const auto caller = std::this_thread::get_id();
  shared::add_root_task([=](const fs::path& root) {
    if (!armed->exchange(false)) return;  // later tests of this program start up as before
    bool waited = released.wait_for(vz::test::patience(std::chrono::seconds(5))) == std::future_status::ready;
    seen->set_value({root, waited && std::this_thread::get_id() != caller});
  });
  base::AppHandle app({{}, 1});
  setup::setup_app(app);
  expect_managed_state(app);  // start-up is complete while the task still waits
  release->set_value();
  auto [root, on_pool] = done.get();
  EXPECT_EQ(root, shared::workspace_root());
  EXPECT_TRUE(on_pool);
}

}  // namespace
