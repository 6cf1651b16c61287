// Queueing sessions for publication: one session, or every compiled session of a period.
#include <set>
#include <utility>

#include "app/commands/sharing/sharing.hpp"
#include "core/json/fields.hpp"
#include "core/models/planning_scans.hpp"
#include "core/sharing/schedule.hpp"
#include "core/util/path_check.hpp"

namespace vz::sharing_commands {

namespace fs = std::filesystem;
using Items = SharingCache::Items;

// Both functions here turn a session, known by class and date, into a pending item whose
// publication time comes from compute_publish_at, and append it to the queue shared through
// SharingCache. The time is computed before an item is stored, so a date, mode or time that is
// refused leaves the queue as it was. The single form appends without looking for an earlier item
// of the same session; only the period form skips sessions already pending or published.
std::expected<PublishQueueItem, std::string> queue_for_publish(SharingCache& cache, const std::string& classe,
                                                               const std::string& date, const std::string& mode,
                                                               const std::string& time) {
  auto at = sharing::compute_publish_at(date, mode, time);
  if (!at) return std::unexpected(std::move(at.error()));
  auto item = sharing::new_pending_item(classe, date, std::move(*at));
  auto stored = cache.update_queue([&](Items& q) -> std::expected<bool, std::string> {
    q.push_back(item);
    return true;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return item;
}

nlohmann::ordered_json to_json(const PeriodQueueSummary& s) {
  return json::write_fields(
      s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, totalSessions, compiled, alreadyQueuedOrPublished, added); });
}

std::expected<PeriodQueueSummary, std::string> queue_period_for_publish(SharingCache& cache,
                                                                        const std::string& generated_base,
                                                                        const std::string& config_root,
                                                                        const std::string& class_id,
                                                                        std::uint64_t period_index) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected("Chemin invalide : " + base.error());
  auto period = models::period_session_dates(*base, class_id, period_index);
  if (!period) return std::unexpected(std::move(period.error()));
  const auto settings = sharing::load_sharing_settings(fs::path(config_root) / sharing::kSettingsFileName);

  PeriodQueueSummary summary;
  summary.totalSessions = period->total_sessions;
  // Counts the dates as listed, repeats included. Once the queue is stored, compiled equals
  // alreadyQueuedOrPublished plus added: for dates A, A, B with B already pending, compiled is 3,
  // skipped 2 and added 1.
  summary.compiled = static_cast<std::uint32_t>(period->compiled_dates.size());
  const auto history = cache.get_history();
  // The queue is read and extended under its lock, so a run or another command changing it meanwhile
  // loses nothing.
  auto stored = cache.update_queue([&](Items& q) -> std::expected<bool, std::string> {
    // Keys are class and date together, as the queue and history hold every class. Entries of
    // another status, such as unpublished ones, do not enter the set, so those sessions can be
    // queued again.
    std::set<std::pair<std::string, std::string>> known;
    for (const auto& i : q)
      if (i.status == sharing::PublishStatus::pending) known.emplace(i.classe, i.date);
    for (const auto& h : history)
      if (h.status == sharing::PublishStatus::published) known.emplace(h.classe, h.date);
    // New items gather here and reach the queue only after the loop, so an error on a later date
    // does not leave half a period queued.
    std::vector<PublishQueueItem> added;
    std::uint32_t skipped = 0;
    for (const auto& date : period->compiled_dates) {
      if (known.contains({class_id, date})) {
        ++skipped;
        continue;
      }
      auto at = sharing::compute_publish_at(date, "on_date", settings.zr_sharing_publish_time);
      if (!at) return std::unexpected(std::move(at.error()));
      added.push_back(sharing::new_pending_item(class_id, date, std::move(*at)));
      // Two slots on one day are one session to publish.
      known.emplace(class_id, date);
    }
    summary.alreadyQueuedOrPublished = skipped;
    summary.added = added;
    q.insert(q.end(), added.begin(), added.end());
    // False when every date was skipped: the queue was not changed.
    return !added.empty();
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return summary;
}

}  // namespace vz::sharing_commands
