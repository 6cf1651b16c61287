#include "core/sharing/queue.hpp"

#include <array>

#include "core/json/writer.hpp"
#include "core/util/uuid.hpp"

namespace vz::sharing {

namespace {
constexpr std::array<std::string_view, 4> kStatusTexts = {"pending", "published", "failed", "unpublished"};
}

std::string_view status_text(PublishStatus s) { return kStatusTexts[static_cast<std::size_t>(s)]; }

json::Result read_value(const json::Node& in, PublishStatus& out) {
  const auto& v = in.value();
  // The unit variant may also come as {"pending": null}.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    auto key = nlohmann::ordered_json(v.begin().key());
    auto idx = json::read_variant(in.child(key), kStatusTexts, "enum PublishStatus");
    if (!idx) return std::unexpected(idx.error());
    out = static_cast<PublishStatus>(*idx);
    return {};
  }
  auto idx = json::read_variant(in, kStatusTexts, "enum PublishStatus");
  if (!idx) return std::unexpected(idx.error());
  out = static_cast<PublishStatus>(*idx);
  return {};
}

json::Result read_value(const json::Node& in, PublishQueueItem& out) {
  json::Record r(in, "struct PublishQueueItem");
  r.required("id", out.id);
  r.required("classe", out.classe);
  r.required("date", out.date);
  r.required("publishAt", out.publishAt);
  r.required("status", out.status);
  r.required("files", out.files);
  r.optional("error", out.error);
  // Left out of the positional form of seven values.
  out.targetPath.reset();
  r.custom("targetPath", [&out](const json::Node& n) { return read_value(n, out.targetPath); },
           json::Presence::Defaulted);
  return r.finish();
}

nlohmann::ordered_json to_json(const PublishQueueItem& item) {
  nlohmann::ordered_json j;
  j["id"] = item.id;
  j["classe"] = item.classe;
  j["date"] = item.date;
  j["publishAt"] = item.publishAt;
  j["status"] = status_text(item.status);
  j["files"] = item.files;
  j["error"] = item.error ? nlohmann::ordered_json(*item.error) : nlohmann::ordered_json(nullptr);
  if (item.targetPath) j["targetPath"] = *item.targetPath;
  return j;
}

std::expected<std::vector<PublishQueueItem>, std::string> parse_publish_list(std::string_view text) {
  return json::read_text_as<std::vector<PublishQueueItem>>(text);
}

std::string publish_list_text(const std::vector<PublishQueueItem>& items) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& i : items) a.push_back(to_json(i));
  return json::to_file_text(a);
}

PublishQueueItem new_pending_item(std::string classe, std::string date, std::string publish_at) {
  PublishQueueItem item;
  item.id = util::uuid_v4();
  item.classe = std::move(classe);
  item.date = std::move(date);
  item.publishAt = std::move(publish_at);
  return item;
}

}  // namespace vz::sharing
