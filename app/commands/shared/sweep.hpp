#pragma once
// The temporaries an interrupted write of an earlier run left in a workspace.
#include <filesystem>
#include <functional>

namespace vz::shared {

// Removes, on `spawn`, the temporaries an interrupted write of an earlier run left beneath the
// workspace `root`, once per root and run: the start-up root, then each root the page makes active.
// A quarter of an hour keeps the writes of another instance, running now, out of reach.
void sweep_root_once(const std::filesystem::path& root, const std::function<void(std::function<void()>)>& spawn);

}  // namespace vz::shared
