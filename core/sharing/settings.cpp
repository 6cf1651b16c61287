#include "core/sharing/settings.hpp"

#include "core/json/writer.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::sharing {

json::Result read_value(const json::Node& in, SharingSettings& out) {
  const SharingSettings d;
  json::Record r(in, "struct SharingSettings");
  r.defaulted("zr_sharing_enabled", out.zr_sharing_enabled, d.zr_sharing_enabled);
  r.defaulted("zr_sharing_publish_dir", out.zr_sharing_publish_dir, d.zr_sharing_publish_dir);
  r.defaulted("zr_sharing_mode", out.zr_sharing_mode, d.zr_sharing_mode);
  r.defaulted("zr_sharing_publish_time", out.zr_sharing_publish_time, d.zr_sharing_publish_time);
  r.defaulted("zr_sharing_confirm_before_send", out.zr_sharing_confirm_before_send, d.zr_sharing_confirm_before_send);
  r.defaulted("zr_sharing_share_links", out.zr_sharing_share_links, d.zr_sharing_share_links);
  r.defaulted("zr_sharing_compress", out.zr_sharing_compress, d.zr_sharing_compress);
  return r.finish();
}

nlohmann::ordered_json to_json(const SharingSettings& s) {
  nlohmann::ordered_json j;
  j["zr_sharing_enabled"] = s.zr_sharing_enabled;
  j["zr_sharing_publish_dir"] = s.zr_sharing_publish_dir;
  j["zr_sharing_mode"] = s.zr_sharing_mode;
  j["zr_sharing_publish_time"] = s.zr_sharing_publish_time;
  j["zr_sharing_confirm_before_send"] = s.zr_sharing_confirm_before_send;
  auto links = nlohmann::ordered_json::object();
  for (const auto& [k, v] : s.zr_sharing_share_links) links[k] = v;
  j["zr_sharing_share_links"] = std::move(links);
  j["zr_sharing_compress"] = s.zr_sharing_compress;
  return j;
}

std::string settings_file_text(const SharingSettings& s) { return json::to_file_text(to_json(s)); }

LoadedSettings read_sharing_settings_file(const std::filesystem::path& file) {
  std::error_code ec;
  auto st = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(st)) return {};
  auto text = util::read_regular_file(file);
  if (!text || !util::is_valid_utf8(*text)) return {SharingSettings{}, SettingsFileState::damaged};
  auto parsed = json::read_text_as<SharingSettings>(*text);
  if (!parsed) return {SharingSettings{}, SettingsFileState::damaged};
  return {std::move(*parsed), SettingsFileState::valid};
}

SharingSettings load_sharing_settings(const std::filesystem::path& file) {
  return read_sharing_settings_file(file).settings;
}

}  // namespace vz::sharing
