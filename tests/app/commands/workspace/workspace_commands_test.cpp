// The workspace commands through the dispatcher, on a temporary workspace: argument keys,
// answer shapes (records in declared order, documents as given), failures as texts.
#include "app/commands/shared/app_cache.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/dispatch/call_helper.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

// Declared at global scope, outside vz, because that is where the definition is; inside the
// namespace it would name another function and fail to link.
void vz_register_workspace(vz::dispatch::Registry&);

namespace vz {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::failure;
using test::Reply;
using test::success;

std::string quoted(const fs::path& p) { return nlohmann::json(p.string()).dump(); }

// Runs commands through the registry on a workspace of its own. The environment variables are set
// while the members are built, so they are in place before SetUp makes the folders, sets the
// active root and registers the commands.
class WorkspaceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(root / "config");
    shared::set_active_root(root);
    vz_register_workspace(r);
    // The cache_ and settings file commands look these objects up in the application state and
    // answer a failure when they are not managed, as the last test shows.
    app.state().manage(std::make_shared<shared::AppCache>(tmp / "xdg-config" / "vi-zaravu" / "cache.json"));
    app.state().manage(std::make_shared<shared::SettingsCache>());
  }
  // The active root is shared by the whole process, so it is reset or the next test would start on
  // this one's deleted folder.
  void TearDown() override { shared::reset_active_root_for_tests(); }

  // An unregistered name throws, which gtest reports as a failure of the test, so callers can
  // compare a plain Reply.
  Reply call(const std::string& name, const std::string& args) {
    auto reply = test::dispatch(r, app, name, args);
    if (!reply) throw std::runtime_error(name + " not registered");
    return *reply;
  }
  // Without this overload a string literal would convert equally well to std::string and to
  // ordered_json, and the call would be ambiguous.
  Reply call(const std::string& name, const char* args) { return call(name, std::string(args)); }
  Reply call(const std::string& name, const ordered_json& args) { return call(name, args.dump()); }

  // The order matters: the paths come from tmp and the variables from the paths. Destruction runs
  // backwards, so the registry and the application go before the folder they work in.
  test::TempDir tmp;
  fs::path home = tmp / "home";
  fs::path root = tmp / "ws";
  test::ScopedEnv env_home{"HOME", home.string()};
  test::ScopedEnv env_config{"XDG_CONFIG_HOME", (tmp / "xdg-config").string()};
  test::ScopedEnv env_data{"XDG_DATA_HOME", (tmp / "xdg-data").string()};
  // Same path as the active root, which is why discover_zrgen_roots later answers one record with
  // source env.
  test::ScopedEnv env_root{"ZRGEN_ROOT", root.string()};
  base::AppHandle app{{}};
  dispatch::Registry r;
};

TEST_F(WorkspaceCommands, RegistersTheWorkspaceCommands) {
  std::set<std::string> names;
  for (const auto& [name, spec] : r.commands()) {
    names.insert(name);
    EXPECT_EQ(spec.kind, dispatch::Kind::Sync) << name;
  }
  // Set equality fails on an extra name as well as a missing one, so adding a command means
  // extending this list.
  EXPECT_EQ(names, (std::set<std::string>{"cache_clear", "cache_delete", "cache_get", "cache_set", "check_file_exists",
                                          "create_default_config", "detect_categories", "discover_config", "get_startup_notices",
                                          "discover_zrgen_roots", "get_zrgen_root", "load_categories_config",
                                          "load_settings_file", "resolve_app_paths", "save_categories_config",
                                          "save_settings_file", "set_zrgen_root", "validate_path"}));
}

TEST_F(WorkspaceCommands, ArgumentFailures) {
  // An absent key repeats the command and the key after the common head; invalid, below, puts the
  // reader's own reason there.
  auto missing = [](const std::string& c, const std::string& k) {
    return failure("invalid args `" + k + "` for command `" + c + "`: command " + c + " missing required key " + k);
  };
  auto invalid = [](const std::string& c, const std::string& k, const std::string& reason) {
    return failure("invalid args `" + k + "` for command `" + c + "`: " + reason);
  };
  // Keys match exactly, so config_root and Key count as absent, while a null for a required key is
  // present with the wrong type. The first bad argument in parameter order is reported: with
  // configRoot 1 and filename 2 the text is about configRoot. A fault inside config is reported as
  // an invalid config, even when it is a missing field.
  struct Case {
    std::string name;
    std::string args;
    Reply expected;
  } cases[] = {
      {"set_zrgen_root", "{}", missing("set_zrgen_root", "path")},
      {"set_zrgen_root", R"({"path":null})", invalid("set_zrgen_root", "path", "invalid type: null, expected a string")},
      {"create_default_config", R"({"config_root":"x"})", missing("create_default_config", "configRoot")},
      {"load_settings_file", R"({"configRoot":"c"})", missing("load_settings_file", "filename")},
      {"load_settings_file", R"({"configRoot":1,"filename":2})",
       invalid("load_settings_file", "configRoot", "invalid type: integer `1`, expected a string")},
      {"save_settings_file", R"({"configRoot":"c","filename":"settings-a.json"})",
       missing("save_settings_file", "data")},
      {"load_categories_config", "{}", missing("load_categories_config", "inputsPaths")},
      {"load_categories_config", R"({"inputsPaths":"inputs"})",
       invalid("load_categories_config", "inputsPaths", "invalid type: string \"inputs\", expected a sequence")},
      {"detect_categories", R"({"inputsPaths":[null]})",
       invalid("detect_categories", "inputsPaths", "invalid type: null, expected a string")},
      {"save_categories_config", R"({"config":{}})",
       invalid("save_categories_config", "config", "missing field `categoriesParNiveau`")},
      {"save_categories_config", R"({"config":{"categoriesParNiveau":{"6e":"x"}}})",
       invalid("save_categories_config", "config", "invalid type: string \"x\", expected a sequence")},
      {"cache_get", "{}", missing("cache_get", "key")},
      {"cache_set", "{}", missing("cache_set", "key")},
      {"cache_set", R"({"key":"k","value":3})", invalid("cache_set", "value", "invalid type: integer `3`, expected a string")},
      {"cache_delete", R"({"Key":"k"})", missing("cache_delete", "key")},
      {"validate_path", R"({"path":5})", invalid("validate_path", "path", "invalid type: integer `5`, expected a string")},
      {"check_file_exists", R"({"path":[]})",
       invalid("check_file_exists", "path", "invalid type: sequence, expected a string")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name << " " << c.args;
}

TEST_F(WorkspaceCommands, RootCommands) {
  EXPECT_EQ(call("get_zrgen_root", "{}"), success(quoted(root)));
  // A bytes payload is accepted because this command reads no argument.
  EXPECT_EQ(test::dispatch(r, app, "get_zrgen_root", dispatch::Payload{std::vector<std::uint8_t>{'x'}}),
            success(quoted(root)));
  EXPECT_EQ(call("set_zrgen_root", R"({"path":"   "})"), failure("Le chemin de la racine est vide."));

  const fs::path other = tmp / "other" / "root";
  // The surrounding spaces are trimmed before the path is used, and the folder is made together
  // with its missing parent.
  EXPECT_EQ(call("set_zrgen_root", ordered_json{{"path", "  " + other.string() + " "}}), success("null"));
  EXPECT_EQ(call("get_zrgen_root", "{}"), success(quoted(other)));
  EXPECT_TRUE(fs::is_directory(other));

  // A NUL would cut the path: refused, and no folder is made of the part before it.
  const std::string nul = (tmp / "coupe").string() + std::string(1, '\0') + "reste";
  EXPECT_EQ(call("set_zrgen_root", ordered_json{{"path", nul}}), failure("Chemin invalide : caractère nul interdit"));
  // The folders named for writing say which folder was refused.
  const std::string refused = "Dossier de configuration refusé (Chemin invalide : caractère nul interdit)";
  EXPECT_EQ(call("create_default_config", ordered_json{{"configRoot", nul}}), failure(refused));
  // Saving wraps the reason in the refused text, loading answers the bare reason. Loading also
  // gets data here and ignores it as an extra member.
  for (const auto& [command, text] : {std::pair{"save_settings_file", refused},
                                      std::pair{"load_settings_file", std::string("Chemin invalide : caractère nul interdit")}})
    EXPECT_EQ(call(command, ordered_json{{"configRoot", nul}, {"filename", "settings-latex.json"}, {"data", ordered_json::object()}}),
              failure(text))
        << command;
  EXPECT_FALSE(fs::exists(tmp / "coupe"));
  EXPECT_EQ(call("get_zrgen_root", "{}"), success(quoted(other)));
}

TEST_F(WorkspaceCommands, PathsAndDiscoveryAnswerRecordsInDeclaredOrder) {
  const std::string s = root.string();
  ordered_json paths = {{"root", s},
                        {"config", s + "/config"},
                        {"inputs", s + "/inputs"},
                        {"generated", s + "/generated"},
                        {"previews", s + "/generated/previews"},
                        {"planning", s + "/generated"},
                        {"templatesTex", s + "/resources/templates"},
                        {"images", s + "/images"},
                        {"styles", s + "/styles"},
                        {"remarks", s + "/remarks"},
                        {"bugReports", s + "/bug-reports"},
                        {"sticker", s + "/images/Fonctionnelles/sticker_eclair.png"},
                        {"calculatrice", s + "/images/Fonctionnelles/je_calcule.png"}};
  EXPECT_EQ(call("resolve_app_paths", "{}"), success(paths.dump()));

  test::write_file(root / "config" / "settings-paths.json", "{}");
  ordered_json candidate = {{"root", s},
                            {"configDir", s + "/config"},
                            {"hasConfig", true},
                            {"writable", true},
                            {"source", "env"}};
  EXPECT_EQ(call("discover_zrgen_roots", "{}"), success(ordered_json::array({candidate}).dump()));

  // The profile folder is listed even though it holds no settings file.
  fs::create_directories(home / ".zrgen" / "config");
  EXPECT_EQ(call("discover_config", "{}"), success(ordered_json::array({(home / ".zrgen" / "config").string()}).dump()));
}

TEST_F(WorkspaceCommands, ScaffoldingAndSettingsDocuments) {
  const std::string config = (root / "config").string();
  // It is given the config folder, yet inputs is created beside it, in the root.
  EXPECT_EQ(call("create_default_config", ordered_json{{"configRoot", config}}), success("null"));
  EXPECT_TRUE(fs::exists(root / "config" / "settings-paths.json"));
  EXPECT_TRUE(fs::is_directory(root / "inputs"));

  // Any JSON value is stored and given back as it is (generic values: keys in byte order).
  for (const char* data : {R"({"zeta":1,"alpha":[true,null,"x"]})", "[1,2]", R"("texte")", "3.5", "null"}) {
    SCOPED_TRACE(data);
    // Built as text so that data arrives exactly as written, with zeta before alpha; the answer
    // has alpha first because generic objects are sorted.
    auto args = R"({"configRoot":)" + nlohmann::json(config).dump() + R"(,"filename":"settings-llm.json","data":)" +
                data + "}";
    // Each value replaces the one before in the same file. A null is stored as a value, where
    // leaving data out is a failure.
    EXPECT_EQ(call("save_settings_file", args), success("null"));
    EXPECT_EQ(call("load_settings_file", ordered_json{{"configRoot", config}, {"filename", "settings-llm.json"}}),
              success(nlohmann::json::parse(data).dump()));
  }
  // This name breaks the prefix rule too, so the answer shows that forbidden characters are
  // checked first.
  EXPECT_EQ(call("load_settings_file", ordered_json{{"configRoot", config}, {"filename", "../settings-llm.json"}}),
            failure("Nom de fichier invalide : caractères interdits"));
  EXPECT_EQ(call("save_settings_file", ordered_json{{"configRoot", config}, {"filename", "notes.txt"}, {"data", 1}}),
            failure("Nom de fichier invalide : doit commencer par 'settings-' et finir par '.json'"));
}

TEST_F(WorkspaceCommands, Categories) {
  const fs::path inputs = tmp / "inputs";
  fs::create_directories(inputs / "5e" / "Calcul");
  test::write_file(inputs / "5e" / "Calcul" / "a.sty", "%");
  // The inner braces make an array of one path; a bare string would be refused as not a sequence.
  const ordered_json paths = {{"inputsPaths", {inputs.string()}}};
  EXPECT_EQ(call("detect_categories", paths), success(R"({"categoriesParNiveau":{"5e":["Calcul"]}})"));
  EXPECT_FALSE(fs::exists(root / "config" / "categories.json"));

  // The extra member x is accepted but gone when the file is loaded, and Fractions stays before
  // Aires as given.
  EXPECT_EQ(call("save_categories_config", R"({"config":{"categoriesParNiveau":{"6e":["Fractions","Aires"]},"x":1}})"),
            success("null"));
  // The folder passed in would give 5e and Calcul; the saved file wins.
  EXPECT_EQ(call("load_categories_config", paths), success(R"({"categoriesParNiveau":{"6e":["Fractions","Aires"]}})"));
}

TEST_F(WorkspaceCommands, ApplicationCache) {
  // An absent key answers null rather than a failure.
  EXPECT_EQ(call("cache_get", R"({"key":"k"})"), success("null"));
  EXPECT_EQ(call("cache_set", R"({"key":"k","value":"v1"})"), success("null"));
  EXPECT_EQ(call("cache_set", R"({"state":1,"key":"k","value":"v2"})"), success("null"));
  EXPECT_EQ(call("cache_get", R"({"key":"k"})"), success(R"("v2")"));
  EXPECT_TRUE(fs::exists(tmp / "xdg-config" / "vi-zaravu" / "cache.json"));
  EXPECT_EQ(call("cache_delete", R"({"key":"k"})"), success("null"));
  EXPECT_EQ(call("cache_get", R"({"key":"k"})"), success("null"));
  EXPECT_EQ(call("cache_set", R"({"key":"a","value":"1"})"), success("null"));
  // An array payload is fine since no argument is read.
  EXPECT_EQ(call("cache_clear", "[]"), success("null"));
  EXPECT_EQ(call("cache_get", R"({"key":"a"})"), success("null"));
}

TEST_F(WorkspaceCommands, PathChecks) {
  const fs::path file = tmp / "notes.json";
  test::write_file(file, "{}");
  // canCreate is true just for a missing path whose parent exists, and writable is false for a
  // path that does not exist. A folder counts as existing for check_file_exists, but the path
  // through .. does not, although validate_path accepts the same one.
  struct Case {
    std::string path;
    std::string validation;
    std::string exists;
  } cases[] = {
      {root.string(), R"({"exists":true,"writable":true,"canCreate":false,"error":null})", "true"},
      {file.string(), R"({"exists":true,"writable":true,"canCreate":false,"error":null})", "true"},
      {(root / "new.json").string(), R"({"exists":false,"writable":false,"canCreate":true,"error":null})", "false"},
      {(root / "a" / "b").string(),
       R"({"exists":false,"writable":false,"canCreate":false,"error":"Le dossier parent n'existe pas"})", "false"},
      {"", R"({"exists":false,"writable":false,"canCreate":false,"error":"Chemin vide"})", "false"},
      {(root / "config" / ".." / "config").string(),
       R"({"exists":true,"writable":true,"canCreate":false,"error":null})", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call("validate_path", ordered_json{{"path", c.path}}), success(c.validation));
    EXPECT_EQ(call("check_file_exists", ordered_json{{"path", c.path}}), success(c.exists));
  }
  EXPECT_FALSE(fs::exists(root / ".zrgen_write_test"));
}

TEST(WorkspaceCommandsWithoutState, AnswerTheManagedStateFailure) {
  base::AppHandle bare{{}};
  dispatch::Registry r;
  vz_register_workspace(r);
  // The payload lacks configRoot and filename, yet the settings commands answer about the state,
  // so it is looked up before the arguments are read.
  for (const char* name : {"cache_get", "cache_clear", "load_settings_file", "save_settings_file"}) {
    EXPECT_EQ(test::dispatch(r, bare, name, R"({"key":"k"})"), failure(dispatch::state_not_managed_text(name)));
  }
  // The loop takes its expected text from the same function, so the wording itself is pinned here.
  EXPECT_NE(dispatch::state_not_managed_text("cache_get").find("state not managed for field `state` on command `cache_get`"),
            std::string::npos);
}

}  // namespace
}  // namespace vz
