#pragma once
// The compiled PDF of one class and one date in a folder of compiled documents.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vz::models {

// "<anything>_<date>_<class>.pdf" or "ZR_<class>_<date>.pdf"; failing both, the first
// "ZR_<class>_<date><anything>.pdf" listed. Nothing when the folder is missing or unreadable.
std::optional<std::filesystem::path> find_generated_pdf(const std::filesystem::path& folder, std::string_view date,
                                                        std::string_view class_name);

}  // namespace vz::models
