#pragma once
// Managed state of the publication commands: the publish queue and the publish history,
// each absent until first read. The publication module defines the items and the loading.
#include <optional>
#include <shared_mutex>
#include <nlohmann/json.hpp>

namespace vz::shared {

struct SharingCache {
  // Each slot: absent (not loaded yet, or invalidated) or the loaded list.
  std::shared_mutex queue_mutex;
  std::optional<nlohmann::json> queue;
  std::shared_mutex history_mutex;
  std::optional<nlohmann::json> history;
};

}  // namespace vz::shared
