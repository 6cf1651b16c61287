#include "core/sharing/queue.hpp"

#include <array>

#include "core/json/fields.hpp"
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

// A status as the queue writes it: its text.
static nlohmann::ordered_json to_ordered_json(PublishStatus s) { return status_text(s); }

namespace {

// The error is written null when there is none; the target path, left out of the positional form of
// seven values, is left out when there is none.
constexpr auto item_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, id, classe, date, publishAt, status, files);
  f("error", r.error, json::Write::NullWhenNone);
  f("targetPath", r.targetPath, json::Presence::Defaulted);
};

}  // namespace

json::Result read_value(const json::Node& in, PublishQueueItem& out) {
  return json::read_fields(in, out, "struct PublishQueueItem", item_fields);
}

nlohmann::ordered_json to_json(const PublishQueueItem& item) { return json::write_fields(item, item_fields); }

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
