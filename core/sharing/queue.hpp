#pragma once
// The items of the publish queue and of the publish history ("publish_queue.json",
// "publish_history.json" in the workspace root), and their text forms.
//
//   auto items = vz::sharing::parse_publish_list(text);     // std::expected<std::vector<PublishQueueItem>, ...>
//   std::string file = vz::sharing::publish_list_text(*items);
//
// An item reads from an object (keys in any order, unknown keys skipped, a repeated key refused,
// `error` and `targetPath` absent or null giving none) or from an array of 7 (no targetPath) or 8
// values in field order. It is written with the keys id, classe, date, publishAt, status, files,
// error (null when none), targetPath (left out when none). A status is one of "pending",
// "published", "failed", "unpublished" (also read from an object {"<text>": null}).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace vz::sharing {

inline constexpr std::string_view kQueueFileName = "publish_queue.json";
inline constexpr std::string_view kHistoryFileName = "publish_history.json";
inline constexpr std::size_t kHistoryLimit = 100;

enum class PublishStatus { pending, published, failed, unpublished };
std::string_view status_text(PublishStatus s);

struct PublishQueueItem {
  std::string id;
  std::string classe;
  std::string date;
  std::string publishAt;
  PublishStatus status = PublishStatus::pending;
  std::vector<std::string> files;
  std::optional<std::string> error;
  std::optional<std::string> targetPath;
  friend bool operator==(const PublishQueueItem&, const PublishQueueItem&) = default;
};

json::Result read_value(const json::Node& in, PublishStatus& out);
json::Result read_value(const json::Node& in, PublishQueueItem& out);
nlohmann::ordered_json to_json(const PublishQueueItem& item);

// A whole list file: a JSON array of items; any fault of any entry fails the whole text.
std::expected<std::vector<PublishQueueItem>, std::string> parse_publish_list(std::string_view text);
// The written form: indented by two spaces, an empty list as "[]".
std::string publish_list_text(const std::vector<PublishQueueItem>& items);

// A new pending item: a fresh UUID v4, no files, no error, no target.
PublishQueueItem new_pending_item(std::string classe, std::string date, std::string publish_at);

}  // namespace vz::sharing
