#pragma once
// Checks of paths and names that come from the front end or a WebSocket client.
//
//   auto p = vz::util::validate_path_string(text);   // std::expected<std::filesystem::path, std::string>
//   if (!p) return std::unexpected("Chemin generated_base invalide: " + p.error());
//   answer["path"] = vz::util::path_display(*p);
//   if (!vz::util::is_safe_name(classe)) return std::unexpected(std::string(vz::util::kTraversalError));
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::util {

inline constexpr std::string_view kEmptyPathError = "Chemin vide";
inline constexpr std::string_view kTraversalError = "Chemin invalide : traversée de répertoire interdite";
inline constexpr std::string_view kNulError = "Chemin invalide : caractère nul interdit";

// Refuses the empty text ("Chemin vide"), any text containing ".." anywhere
// ("Chemin invalide : traversee de repertoire interdite") and any text holding a NUL character,
// which the system would cut the path at ("Chemin invalide : caractere nul interdit"); a path in the
// readable form of path_display is the path on disk it stands for; a path whose status cannot be read comes
// back exactly as given; an existing one comes back canonical (links resolved), or fails with
// "Impossible de normaliser le chemin: <system text>".
std::expected<std::filesystem::path, std::string> validate_path_string(std::string_view text);

// A folder that the page or a remote client names for the program to write into (the configuration
// folder of the settings documents and of the scaffolding, the bug-report folder): the checks of
// validate_path_string ("Chemin vide", "..", NUL), then a relative path is refused, since it would
// land in whatever folder the program was started from:
// "Chemin invalide : un chemin absolu est attendu", then the home folder and every folder holding
// it (holds_home_folder), where the program's files would lie among the user's own (kHomeWriteError).
// The path comes back as given.
inline constexpr std::string_view kRelativePathError = "Chemin invalide : un chemin absolu est attendu";
inline constexpr std::string_view kHomeWriteError =
    "Chemin invalide : le dossier personnel (ou un dossier qui le contient) ne peut pas recevoir les fichiers du "
    "programme ; choisissez un sous-dossier";
// Whether `path` is the home folder ($HOME) or one of its ancestors ("/", "/home"), compared with
// links resolved where they can be; false without a home folder.
bool holds_home_folder(const std::filesystem::path& path);
std::expected<std::filesystem::path, std::string> check_write_folder(std::string_view text);

// The links a write of `file` would go through, so that no write lands where a link points (a file
// outside the workspace):
//   - the file itself may not be a link;
//   - when one of `folders` holds the file (a template folder holds a template, the binding folder
//     its copies), the folders from there down to the file's own may not be links either, unless
//     the file's folder really lies inside one of `folders` all the same (a level folder linked to
//     another template folder named in the settings). A file that none of `folders` holds is
//     checked alone.
// `folders` are compared as written and as they really are (links resolved), so a path given in
// either form is held. Error, naming the link: "Écriture refusée : <link> est un lien symbolique".
//
//   const std::filesystem::path within[] = {binding};
//   if (auto ok = vz::util::check_write_links(binding / "5A" / "serie.pdf", within); !ok) return std::unexpected(ok.error());
std::expected<void, std::string> check_write_links(const std::filesystem::path& file,
                                                   std::span<const std::filesystem::path> folders = {});

// The folders a write was checked against, in the two forms a path is compared with: `real`, each as
// the kernel resolves it now (links followed), and `all`, those forms then each as written (absolute,
// normal). Empty entries and folders that cannot be made absolute are left out.
struct CheckedFolders {
  std::vector<std::filesystem::path> all;
  std::vector<std::filesystem::path> real;
};
CheckedFolders checked_folder_forms(std::span<const std::filesystem::path> folders);
// Whether `p` is `folder` or lies beneath it, component by component (both absolute and normal).
bool path_lies_in(const std::filesystem::path& p, const std::filesystem::path& folder);
// The outermost of `folders` that holds `p` (both absolute and normal), or null.
const std::filesystem::path* outermost_holder(const std::filesystem::path& p,
                                              const std::vector<std::filesystem::path>& folders);

// A file the page or a remote client names for the program to rewrite (a template): the path checks
// of validate_path_string, then the links of check_write_links (`folders`: the folders that hold
// such files). The path comes back checked (canonical when it exists), ready to be written.
std::expected<std::filesystem::path, std::string> check_write_file(std::string_view text,
                                                                   std::span<const std::filesystem::path> folders = {});

// The one test every path or name text passes before anything is made of it: a NUL character, which
// the system would cut the path at, is refused with "Chemin invalide : caractere nul interdit".
std::expected<void, std::string> check_no_nul(std::string_view text);

// Text of a path for the front end: a name that is not UTF-8 in its readable form (raw_names.hpp),
// which validate_path_string leads back to the name on disk; a leading "\\?\" removed.
std::string path_display(const std::filesystem::path& p);

struct PathValidation {
  bool exists = false;
  bool writable = false;
  bool can_create = false;            // written as "canCreate"
  std::optional<std::string> error;   // written as null when none
  friend bool operator==(const PathValidation&, const PathValidation&) = default;
};
// {"exists", "writable", "canCreate", "error"} in this order.
nlohmann::ordered_json to_json(const PathValidation& v);

// Whether a folder takes a new file, tried for real: a probe file kWriteProbeName is created
// exclusively (never through a link), written and removed again; an entry already standing under
// that name is left alone and a probe name with a random end is tried instead. The error is the
// system's error of the step that failed (ENOTDIR when the path is no folder).
inline constexpr std::string_view kWriteProbeName = ".zrgen_write_test";
std::expected<void, std::error_code> probe_write(const std::filesystem::path& folder);

// The `validate_path` operation: never fails, problems are reported in `error`. For an existing folder
// it probes writing (probe_write).
PathValidation validate_path(std::string_view text);

// The `check_file_exists` operation: false when validate_path_string refuses, else whether the status
// of the path can be read (links followed).
bool check_file_exists(std::string_view text);

// A name that becomes one file or folder name (class, date, template, recipe, ...): refused when empty,
// when it is ".", when it holds "/", "\" or a NUL character, or when it contains "..".
bool is_safe_name(std::string_view name);
// Same test as a result with the traversal error text ("Chemin vide" for the empty name, the NUL
// text of check_no_nul for a name holding one).
std::expected<void, std::string> check_safe_name(std::string_view name);

// The one rule for a class name, which every command that files something by class applies: a safe
// name (above) that is not blank, does not begin or end with a space or tab and holds no control
// character (line feed included). Errors: "Nom de classe vide" for "" or spaces only, a NUL
// character's own text, the traversal error, then the two texts below.
inline constexpr std::string_view kBlankClassError = "Nom de classe vide";
inline constexpr std::string_view kSpacedClassError =
    "Nom de classe invalide : pas d'espace au début ni à la fin du nom";
inline constexpr std::string_view kNulClassError = "Nom de classe invalide : caractère nul interdit";
inline constexpr std::string_view kControlClassError =
    "Nom de classe invalide : retour à la ligne ou caractère de contrôle interdit";
std::expected<void, std::string> check_class_name(std::string_view classe);

}  // namespace vz::util
