#pragma once
// Work a command module asks to run once the start-up workspace root is known (repairs of an
// interrupted operation, for instance). Modules add their task when they register; the setup step
// hands them all, as one job, to `spawn` (the app's pool) after the root's scaffolding: they run in
// the order added, one after the other, and start-up does not wait for them.
#include <filesystem>
#include <functional>

namespace vz::shared {

void add_root_task(std::function<void(const std::filesystem::path& root)> task);
void run_root_tasks(const std::filesystem::path& root, const std::function<void(std::function<void()>)>& spawn);

}  // namespace vz::shared
