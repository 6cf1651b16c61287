// Publishing a session at once, and publishing the queued sessions whose time has come.
#include "app/commands/sharing/sharing.hpp"
#include "core/json/fields.hpp"
#include "core/sharing/schedule.hpp"
#include "core/util/path_check.hpp"
#include "core/util/time.hpp"
#include "core/util/uuid.hpp"

namespace vz::sharing_commands {

namespace fs = std::filesystem;
using Items = SharingCache::Items;
using sharing::PublishStatus;

nlohmann::ordered_json to_json(const PublishResult& r) {
  return json::write_fields(r, [](auto& m, auto&& f) {
    VZ_FIELDS(f, m, success, id);
    f("path", m.path, json::Write::NullWhenNone);
    f("error", m.error, json::Write::NullWhenNone);
    f("notice", m.notice);  // left out when absent
  });
}

namespace {

// What both commands check before publishing anything.
struct Run {
  SharingSettings settings;
  fs::path publish_dir;
  fs::path generated_base;
};

std::expected<Run, std::string> prepare(const SharingSettings& settings, const std::string& generated_base) {
  auto dir = resolve_publish_dir(settings);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected("Chemin generated invalide : " + base.error());
  return Run{settings, std::move(*dir), std::move(*base)};
}

SharingSettings read_settings(const std::string& config_root) {
  return sharing::load_sharing_settings(fs::path(config_root) / sharing::kSettingsFileName);
}

std::string history_not_written(const std::string& error) {
  return "PDF publiés, mais l'historique n'a pas pu être enregistré : " + error;
}

void mark_published(PublishQueueItem& item, std::vector<std::string> files) {
  item.targetPath = files.front();
  item.files = std::move(files);
  item.status = PublishStatus::published;
  item.error.reset();
}

// The history entry of a publication. A session published again ("Republier", or a queued item of a
// session already out) updates its entry, which moves to the front: one entry a session.
std::expected<void, std::string> record_published(SharingCache& cache, PublishQueueItem& entry) {
  return cache.update_history([&](Items& h) -> std::expected<bool, std::string> {
    auto same = std::find_if(h.begin(), h.end(), [&](const PublishQueueItem& i) {
      return i.status == PublishStatus::published && i.classe == entry.classe && i.date == entry.date;
    });
    if (same != h.end()) {
      entry.id = same->id;
      h.erase(same);
    }
    h.insert(h.begin(), entry);
    if (h.size() > sharing::kHistoryLimit) h.resize(sharing::kHistoryLimit);
    return true;
  });
}

}  // namespace

std::expected<PublishResult, std::string> publish_now(SharingCache& cache, const std::string& classe,
                                                      const std::string& date, const std::string& config_root,
                                                      const std::string& generated_base) {
  const auto settings = read_settings(config_root);
  if (!settings.zr_sharing_enabled) return std::unexpected(std::string("Le partage n'est pas activé."));
  auto run = prepare(settings, generated_base);
  if (!run) return std::unexpected(std::move(run.error()));
  auto gs = settings.zr_sharing_compress ? find_publish_ghostscript(config_root) : std::nullopt;
  std::vector<std::string> with_errors;
  auto files = publish_class_pdfs(run->generated_base, run->publish_dir, classe, date, gs, &with_errors);
  if (!files) return std::unexpected(std::move(files.error()));

  PublishQueueItem entry;
  entry.id = util::uuid_v4();
  entry.classe = classe;
  entry.date = date;
  entry.publishAt = util::rfc3339_local_now();
  mark_published(entry, std::move(*files));
  // Without its history entry the publication could never be undone: say so.
  if (auto added = record_published(cache, entry); !added) return std::unexpected(history_not_written(added.error()));
  PublishResult out{true, entry.id, entry.targetPath, std::nullopt, std::nullopt};
  if (!with_errors.empty()) out.notice = latex_errors_notice(with_errors);
  return out;
}

std::expected<std::vector<PublishResult>, std::string> process_pending_publishes(SharingCache& cache,
                                                                                const std::string& config_root,
                                                                                const std::string& generated_base) {
  // One run at a time, in this program and in any other sharing the workspace: two overlapping
  // runs would publish the same items twice.
  std::lock_guard one_run(cache.run_mutex());
  util::PathLock one_run_anywhere = cache.lock_runs();
  const auto settings = read_settings(config_root);
  if (!settings.zr_sharing_enabled) return std::vector<PublishResult>{};
  auto run = prepare(settings, generated_base);
  if (!run) return std::unexpected(std::move(run.error()));

  const auto now = util::now();
  const std::int64_t now_seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  std::vector<PublishQueueItem> due;
  // The queue as its file holds it now: another instance may have published or queued items.
  auto queued = cache.read_queue_file();
  if (!queued) return std::unexpected(std::move(queued.error()));
  for (const auto& item : *queued) {
    if (item.status != PublishStatus::pending) continue;
    auto at = sharing::parse_rfc3339(item.publishAt);
    // In seconds first (far dates do not fit a nanosecond time point), then to the fraction.
    if (at && (at->seconds < now_seconds || (at->seconds == now_seconds && at->instant <= now))) due.push_back(item);
  }
  // Ghostscript is looked up only when there is something to compress.
  std::optional<fs::path> gs;
  if (settings.zr_sharing_compress && !due.empty()) gs = find_publish_ghostscript(config_root);

  std::vector<PublishResult> results;
  for (auto& item : due) {
    // Cancelled (or changed) by another command or instance since the run began: leave it alone.
    auto now_queued = cache.read_queue_file();
    if (!now_queued) return std::unexpected(std::move(now_queued.error()));
    if (std::none_of(now_queued->begin(), now_queued->end(), [&](const PublishQueueItem& i) {
          return i.id == item.id && i.status == PublishStatus::pending;
        }))
      continue;
    std::vector<std::string> with_errors;
    auto files = publish_class_pdfs(run->generated_base, run->publish_dir, item.classe, item.date, gs, &with_errors);
    std::optional<std::string> failure;
    if (files) {
      PublishQueueItem entry = item;
      mark_published(entry, std::move(*files));
      if (auto added = record_published(cache, entry); added)
        results.push_back({true, item.id, entry.targetPath, std::nullopt,
                           with_errors.empty() ? std::nullopt : std::optional(latex_errors_notice(with_errors))});
      else
        failure = history_not_written(added.error());
    } else {
      failure = std::move(files.error());
    }
    if (failure) results.push_back({false, item.id, std::nullopt, failure, std::nullopt});
    // Only this item changes in the queue as it is now: what other commands did meanwhile stays.
    auto stored = cache.update_queue([&](Items& q) -> std::expected<bool, std::string> {
      auto it = std::find_if(q.begin(), q.end(), [&](const PublishQueueItem& i) { return i.id == item.id; });
      if (it == q.end()) return false;  // cancelled meanwhile
      PublishQueueItem kept = *it;
      q.erase(it);
      if (failure) {
        kept.error = failure;
        q.push_back(std::move(kept));
      }
      return true;
    });
    if (!stored) return std::unexpected(std::move(stored.error()));
  }
  // The queue file is rewritten by every run, also when nothing was due.
  auto stored = cache.update_queue([](Items&) -> std::expected<bool, std::string> { return true; });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return results;
}

}  // namespace vz::sharing_commands
