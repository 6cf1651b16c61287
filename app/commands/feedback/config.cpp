// The feedback configuration published by the maker's service.
#include "app/commands/feedback/feedback.hpp"
#include "core/json/fields.hpp"
#include "core/json/reader.hpp"

namespace vz::feedback {

FeedbackConfig parse_feedback_config(const nlohmann::ordered_json& v) {
  FeedbackConfig c;
  if (!v.is_object()) return c;
  if (auto it = v.find("enabled"); it != v.end() && it->is_boolean()) c.enabled = it->get<bool>();
  if (auto it = v.find("max_payload_kb"); it != v.end())
    if (auto kb = low_u32(*it)) c.max_payload_kb = *kb;
  if (auto it = v.find("min_app_version"); it != v.end() && it->is_string())
    c.min_app_version = it->get<std::string>();
  return c;
}

FeedbackConfig fetch_feedback_config(const MakerService& maker) {
  if (!maker.check(false)) return {};
  auto client = maker_client(maker, maker.feedback_timeout_ms);
  if (!client) return {};
  auto res = client->send(net::HttpRequest::get(maker.url("feedback-config.json")));
  if (!res || res->status < 200 || res->status > 299) return {};
  auto doc = json::parse_ordered(res->body);
  if (!doc) return {};
  return parse_feedback_config(*doc);
}

nlohmann::ordered_json to_json(const FeedbackConfig& c) {
  return json::write_fields(c, [](auto& r, auto&& f) { VZ_FIELDS(f, r, enabled, max_payload_kb, min_app_version); }, json::Naming::Camel);
}

}  // namespace vz::feedback
