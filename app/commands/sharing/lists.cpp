// Reading the publish queue and history for the front end.
#include "app/commands/sharing/sharing.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::sharing_commands {

std::vector<PublishQueueItem> get_publish_queue(SharingCache& cache) { return cache.get_queue(); }

std::vector<PublishQueueItem> get_publish_history(SharingCache& cache, std::optional<std::uint64_t> limit) {
  auto history = cache.get_history();
  // New entries go in at the front of the history, so cutting the end drops the oldest: with 25
  // entries, no limit leaves the newest 10 and a limit of 0 leaves none.
  const std::uint64_t n = limit.value_or(10);
  if (history.size() > n) history.resize(static_cast<std::size_t>(n));
  return history;
}

nlohmann::ordered_json history_answer(const std::vector<PublishQueueItem>& items,
                                      const std::optional<std::string>& generated_base) {
  // Stays unset when the folder is absent, blank or refused by the path check; the entries are
  // then listed without the pdfOutdated mark.
  std::optional<std::filesystem::path> base;
  if (generated_base && !util::is_blank(*generated_base))
    if (auto checked = util::validate_path_string(*generated_base)) base = std::move(*checked);
  auto out = nlohmann::ordered_json::array();
  for (const auto& item : items) {
    auto entry = sharing::to_json(item);
    // The session's folders are searched last, after the two cheap tests.
    if (base && item.status != sharing::PublishStatus::unpublished && session_pdf_outdated(*base, item.classe, item.date))
      entry["pdfOutdated"] = true;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vz::sharing_commands
