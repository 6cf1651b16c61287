#pragma once
// The temporaries an interrupted write of an earlier run left in the folders the program writes.
#include <filesystem>
#include <functional>

namespace vz::shared {

using Spawn = std::function<void(std::function<void()>)>;

// Removes, on `spawn`, the temporaries (remove_stale_temporaries of core/util) an interrupted write of
// an earlier run left beneath `folder`, down to `max_depth` levels (1: the folder's own files), once
// per folder and run. A quarter of an hour keeps the writes of another instance, running now, out of
// reach.
void sweep_folder_once(const std::filesystem::path& folder, int max_depth, const Spawn& spawn);

// The same for the workspace `root` (every level) and the output folders its settings name
// (workspace_output_folders): the start-up root, then each root the page makes active.
void sweep_root_once(const std::filesystem::path& root, const Spawn& spawn);

// Removes, on `spawn`, the working folders of LuaLaTeX runs and Ghostscript that a killed program
// left behind and that no live process holds (another instance's running compile keeps its own).
void sweep_working_folders(const Spawn& spawn);

}  // namespace vz::shared
