#pragma once
// The application's resource folder (default LaTeX models, pictures, our LaTeX packages),
// set once by the setup step and never changed afterwards.
#include <filesystem>
#include <optional>

namespace vz::shared {

// Sets the folder; returns false (and keeps the first value) when it was already set.
bool set_app_resource_dir(std::filesystem::path dir);
// The folder, or nothing while it is unset.
std::optional<std::filesystem::path> app_resource_dir();
// Unsets it (tests only).
void reset_app_resource_dir_for_tests();

}  // namespace vz::shared
