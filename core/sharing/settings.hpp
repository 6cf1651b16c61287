#pragma once
// The sharing settings of one configuration folder: "settings-sharing.json".
//
//   auto s = vz::sharing::load_sharing_settings(config_root / vz::sharing::kSettingsFileName);
//   if (s.zr_sharing_enabled) ...
//   auto text = vz::sharing::settings_file_text(s);     // the written form, keys in the order below
//
// Reading (file and command argument alike): one JSON object (or an array of at most seven values in
// field order, missing trailing ones defaulted); every key optional, each at most once; booleans must
// be true/false, texts strings, zr_sharing_share_links an object of strings (a repeated link key keeps
// its last value); null is refused everywhere; unknown keys are skipped. The expectation text of a
// value of another kind is "struct SharingSettings".
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace vz::sharing {

inline constexpr std::string_view kSettingsFileName = "settings-sharing.json";

struct SharingSettings {
  bool zr_sharing_enabled = false;
  std::string zr_sharing_publish_dir;
  std::string zr_sharing_mode = "manual";
  std::string zr_sharing_publish_time = "06:00";
  bool zr_sharing_confirm_before_send = true;
  std::map<std::string, std::string> zr_sharing_share_links;
  bool zr_sharing_compress = true;
  friend bool operator==(const SharingSettings&, const SharingSettings&) = default;
};

json::Result read_value(const json::Node& in, SharingSettings& out);
nlohmann::ordered_json to_json(const SharingSettings& s);  // the seven keys in declared order
std::string settings_file_text(const SharingSettings& s);  // 2-space indent, no final line end

// What reading the file found.
enum class SettingsFileState { absent, valid, damaged };
struct LoadedSettings {
  SharingSettings settings;  // the defaults unless state is valid
  SettingsFileState state = SettingsFileState::absent;
};
// Never fails: a missing entry reads as absent; a file that cannot be read as UTF-8 text or that does
// not hold the JSON form above (byte-order mark and trailing text included) reads as damaged, with
// all seven defaults (never a mix of read and default values).
LoadedSettings read_sharing_settings_file(const std::filesystem::path& file);
// The settings only.
SharingSettings load_sharing_settings(const std::filesystem::path& file);

}  // namespace vz::sharing
