#pragma once
// The folder of a class under a base folder of generated documents, and the compiled PDF of
// one class and one date. Both only look; neither creates anything.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vz::shared {

// The level folder the class name begins with (when it exists), else the folder of the
// class's level in base/planning.json (when it exists), else base/class_name.
std::filesystem::path resolve_class_folder(const std::filesystem::path& base, std::string_view class_name);

// "<anything>_<date>_<class>.pdf" (ZR_ before ZR2_, ZR3_, ... then by name), else
// "ZR_<class>_<date>.pdf", else the first "ZR_<class>_<date><anything>.pdf" by name: the same
// answer whatever the listing order. Nothing when the folder is missing or unreadable.
std::optional<std::filesystem::path> find_generated_pdf(const std::filesystem::path& folder, std::string_view date,
                                                        std::string_view class_name);

// `classes.<class_id>.level` of base/planning.json in its current form; nothing when the
// file is absent, unreadable, not a current planning document, or has no such class.
std::optional<std::string> planning_class_level(const std::filesystem::path& base, std::string_view class_id);

}  // namespace vz::shared
