#pragma once
// Scaffolding of a workspace: its folders, its settings documents and the default
// resources copied from the application's resource folder. Adds only what is missing.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::shared {

// The text of the default settings-paths.json (indented by two spaces, no final line end).
std::string default_settings_paths_text();

// Gives the workspace of the configuration folder `config_root` (its parent is the root)
// its folders, settings documents and default resources. Error texts are the user's. The settings
// documents are written durably one by one (the teacher's data); the default resources, which the
// program can write again, are synced once together after the copies, on a thread of their own.
std::expected<void, std::string> create_default_config(std::string_view config_root);

// base/rel, base/_up_/.zrgen/rel, and with a parent P of base: P/rel, P/_up_/.zrgen/rel.
std::vector<std::filesystem::path> resource_folder_candidates(const std::filesystem::path& base,
                                                              const std::filesystem::path& rel);

// Copies into `target` each file of `source` whose extension (any ASCII case) is listed and
// whose name is not present in `target`, or present as the start of the file only (an empty file
// included: a copy a crash cut short). Each copy is atomic but not synced (the caller syncs them
// all once: util::sync_written_files); a file with other content is left as it is. Silent; returns
// the files written.
std::vector<std::filesystem::path> copy_missing_resources(const std::filesystem::path& source,
                                                          const std::filesystem::path& target,
                                                          const std::vector<std::string>& extensions);

// Breadth-first: the nearest folder at or below `start` (at most six levels down, skipping
// .git, target, node_modules) holding a file named `file_name`.
std::optional<std::filesystem::path> find_folder_with_file(const std::filesystem::path& start,
                                                           std::string_view file_name);

}  // namespace vz::shared
