#pragma once
// The active workspace root: chosen at start-up, read by every command module through
// workspace_root(), replaced by the user with set_zrgen_root. Held in memory only.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::shared {

inline constexpr std::string_view kRootFolderName = ".zrgen";
inline constexpr std::string_view kRootEnvVar = "ZRGEN_ROOT";

// ZRGEN_ROOT when it looks like a workspace root, else the application folder joined with
// .zrgen (untested), else nothing. ZRGEN_ROOT naming the home folder (or a folder holding it) is
// set aside with a warning in the log and startup_root_refusal() says why.
std::optional<std::filesystem::path> resolve_startup_root();
// Why the last resolve_startup_root() set ZRGEN_ROOT aside: "ZRGEN_ROOT (<path>) est ignoré : "
// followed by kHomeWorkspaceRefusal; nothing when it did not.
std::optional<std::string> startup_root_refusal();

// An existing folder holding at least one of the folders config, inputs, resources, and not the
// home folder (holds_home_folder): neither ZRGEN_ROOT nor discovery opens the home folder.
bool looks_like_workspace_root(const std::filesystem::path& path);

// Whether `path` is the home folder or one of its ancestors ("/", "/home"), compared in canonical
// form where it can be. Such a folder is never a workspace: the compiled statements read the
// workspace's files, and every file of the home folder (keys, documents) would be theirs.
bool holds_home_folder(const std::filesystem::path& path);
inline constexpr std::string_view kHomeWorkspaceRefusal =
    "Le dossier personnel ne peut pas servir de dossier de données : les énoncés compilés y liraient tous vos "
    "fichiers (clés, documents). Choisissez un dossier à part, par exemple un sous-dossier VIZaravu.";

// The active root (a copy). Before any root is set: $HOME/.zrgen, or ./.zrgen without HOME.
std::filesystem::path workspace_root();

// The current folder joined with .zrgen (./.zrgen when the current folder cannot be read).
std::filesystem::path local_data_folder();

// Whether the folder is one and takes a new file (util::probe_write); false on any failure.
bool probe_writable(const std::filesystem::path& folder);

// The display text of workspace_root(). Never fails.
std::string get_zrgen_root();

// Trims the text, refuses the home folder and its ancestors (kHomeWorkspaceRefusal), creates the
// folder when nothing exists there, checks that it is a writable folder and makes it the active root. Error texts are the user's French texts.
std::expected<void, std::string> set_zrgen_root(std::string_view path);

// Makes `root` the active root (the setup step's first setting of it).
void set_active_root(std::filesystem::path root);

// The start-up root when this very start created it (it did not look like a workspace before the
// setup step scaffolded it), so that the page still offers the first-start choice. Forgotten once
// set_zrgen_root accepts a root: a choice was made.
void note_root_created_at_startup(std::optional<std::filesystem::path> root);
std::optional<std::filesystem::path> root_created_at_startup();

// The profile folder joined with .zrgen, which set_zrgen_root refuses: on an installed program the
// data live beside the application. Both paths are compared in canonical form when both exist,
// else as written (a trailing separator left out). False when the profile folder is unknown.
bool is_profile_root(const std::filesystem::path& path);
// The output folders that the workspace's settings-paths.json names ("zr_path_generated",
// "zr_planning_base_path"), absolute (a relative value is taken under `root`); values that are empty,
// not text, or refused by the path check are left out, as is everything when the file cannot be read.
std::vector<std::filesystem::path> workspace_output_folders(const std::filesystem::path& root);

// Forgets the active root (tests only).
void reset_active_root_for_tests();

}  // namespace vz::shared
