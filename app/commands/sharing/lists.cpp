// Reading the publish queue and history for the front end.
#include "app/commands/sharing/sharing.hpp"

namespace vz::sharing_commands {

std::vector<PublishQueueItem> get_publish_queue(SharingCache& cache) { return cache.get_queue(); }

std::vector<PublishQueueItem> get_publish_history(SharingCache& cache, std::optional<std::uint64_t> limit) {
  auto history = cache.get_history();
  const std::uint64_t n = limit.value_or(10);
  if (history.size() > n) history.resize(static_cast<std::size_t>(n));
  return history;
}

}  // namespace vz::sharing_commands
