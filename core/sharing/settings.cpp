/*
 * Maps the sharing settings to and from JSON through one field list, so reading and writing cannot
 * drift apart. Loading goes from file status to bytes, UTF-8 check and parse, and the first step
 * that fails decides the reported state.
 */
#include "core/sharing/settings.hpp"

#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::sharing {

namespace {

// Every setting may be left out (absent: its default value, the positional form may stop early).
constexpr auto settings_fields = [](auto& r, auto&& f) {
  constexpr auto may_lack = json::Presence::Defaulted;
  // The order here is also the order of the array form and of the written keys, so moving or
  // inserting a line changes the meaning of existing array input.
  f("zr_sharing_enabled", r.zr_sharing_enabled, may_lack);
  f("zr_sharing_publish_dir", r.zr_sharing_publish_dir, may_lack);
  f("zr_sharing_mode", r.zr_sharing_mode, may_lack);
  f("zr_sharing_publish_time", r.zr_sharing_publish_time, may_lack);
  f("zr_sharing_confirm_before_send", r.zr_sharing_confirm_before_send, may_lack);
  f("zr_sharing_share_links", r.zr_sharing_share_links, may_lack);
  f("zr_sharing_compress", r.zr_sharing_compress, may_lack);
};

}  // namespace

json::Result read_value(const json::Node& in, SharingSettings& out) {
  return json::read_fields(in, out, "struct SharingSettings", settings_fields);
}

nlohmann::ordered_json to_json(const SharingSettings& s) { return json::write_fields(s, settings_fields); }

std::string settings_file_text(const SharingSettings& s) { return json::to_file_text(to_json(s)); }

LoadedSettings read_sharing_settings_file(const std::filesystem::path& file) {
  std::error_code ec;
  auto st = std::filesystem::status(file, ec);
  // An empty LoadedSettings already means absent with defaults.
  if (ec || !std::filesystem::exists(st)) return {};
  auto text = util::read_regular_file(file);
  if (!text || !util::is_valid_utf8(*text)) return {SharingSettings{}, SettingsFileState::damaged};
  auto parsed = json::read_text_as<SharingSettings>(*text);
  // Returns fresh defaults, so values read before the fault are not passed on.
  if (!parsed) return {SharingSettings{}, SettingsFileState::damaged};
  return {std::move(*parsed), SettingsFileState::valid};
}

SharingSettings load_sharing_settings(const std::filesystem::path& file) {
  return read_sharing_settings_file(file).settings;
}

}  // namespace vz::sharing
