#pragma once
// Work a command module asks to run once the start-up workspace root is known (repairs of an
// interrupted operation, for instance). Modules add their task when they register; the setup step
// runs them all, in the order added, after the root's scaffolding.
#include <filesystem>
#include <functional>

namespace vz::shared {

void add_root_task(std::function<void(const std::filesystem::path& root)> task);
void run_root_tasks(const std::filesystem::path& root);

}  // namespace vz::shared
