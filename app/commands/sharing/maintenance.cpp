// Queue maintenance (cancel, reschedule), undoing a publication, and the history's statistics.
#include <set>

#include "app/commands/sharing/sharing.hpp"
#include "core/json/fields.hpp"
#include "core/sharing/schedule.hpp"
#include "core/util/time.hpp"

namespace vz::sharing_commands {

namespace fs = std::filesystem;
using Items = SharingCache::Items;
using sharing::PublishStatus;

std::expected<bool, std::string> cancel_publish(SharingCache& cache, const std::string& id) {
  bool removed = false;
  auto stored = cache.update_queue([&](Items& q) -> std::expected<bool, std::string> {
    removed = std::erase_if(q, [&](const PublishQueueItem& i) { return i.id == id; }) > 0;
    // An unknown id changes nothing, so false spares the write and also tells the caller that
    // nothing was cancelled.
    return removed;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return removed;
}

std::expected<std::vector<PublishQueueItem>, std::string> reschedule_pending_publishes(SharingCache& cache,
                                                                                      const std::string& config_root) {
  const auto s = sharing::load_sharing_settings(fs::path(config_root) / sharing::kSettingsFileName);
  // In other modes the publish times do not follow the session dates, so the queue is answered as
  // it is.
  if (s.zr_sharing_mode != "on_date" && s.zr_sharing_mode != "before_date") return cache.get_queue();
  Items after;
  auto stored = cache.update_queue([&](Items& q) -> std::expected<bool, std::string> {
    // Works on a copy so that the change is all or nothing: if the second of three pending items
    // has a date that cannot be computed, the first keeps its old time too.
    Items changed = q;
    for (auto& i : changed) {
      if (i.status != PublishStatus::pending) continue;
      auto at = sharing::compute_publish_at(i.date, s.zr_sharing_mode, s.zr_sharing_publish_time);
      if (!at) return std::unexpected(std::move(at.error()));
      i.publishAt = std::move(*at);
    }
    q = std::move(changed);
    // Taken inside the change, so the answer is the list just written, not one altered since by
    // another command.
    after = q;
    return true;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return after;
}

namespace {

// Why a published path may not be deleted, or nothing when it is a PDF file inside the folder.
std::optional<std::string> deletion_refusal(const fs::path& path,
                                            const std::expected<fs::path, std::string>& publish_dir) {
  if (!publish_dir) return publish_dir.error();
  std::error_code ec;
  // Links are resolved before the comparison, so a link inside the publish folder is judged by
  // where it leads.
  auto target = fs::weakly_canonical(path, ec);
  auto folder = ec ? fs::path() : fs::canonical(*publish_dir, ec);
  if (ec) return ec.message();
  auto rel = target.lexically_relative(folder);
  // With the folder /pub, /pub/3A/x.pdf gives 3A/x.pdf and passes, while /public/x.pdf gives
  // ../public/x.pdf and is refused, which a comparison of text prefixes would miss.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::string("fichier hors du dossier de publication");
  if (!fs::is_regular_file(target, ec) || target.extension() != ".pdf")
    return std::string("seuls les fichiers PDF sont supprimés");
  return std::nullopt;
}

// The publish folder an entry's file went to, as its place tells: <folder>/<classe>/<YYYY>/<MM>/<name>,
// the class and the month being the entry's own. The settings' folder may have changed since.
std::optional<fs::path> recorded_folder(const fs::path& file, const PublishQueueItem& entry) {
  // For example /pub/3A/2025/03/x.pdf, with class 3A and date 14_03_2025, gives month 03 and year
  // 2025; the date from its fourth character on is 03_2025, so the answer is /pub.
  fs::path month = file.lexically_normal().parent_path();
  fs::path year = month.parent_path();
  fs::path classe = year.parent_path();
  // The length test must come first: substr(3) below throws on a date shorter than three
  // characters.
  if (entry.date.size() != 10 || classe.filename() != entry.classe || entry.classe.empty()) return std::nullopt;
  if (entry.date.substr(3) != month.filename().string() + "_" + year.filename().string()) return std::nullopt;
  // A publish folder equal to the root, as in /3A/2025/03/x.pdf, is refused because every file
  // would count as inside it.
  if (!classe.has_parent_path() || classe.parent_path() == classe.root_path()) return std::nullopt;
  return classe.parent_path();
}

}  // namespace

std::expected<bool, std::string> unpublish(SharingCache& cache, const std::string& id, const std::string& config_root) {
  const auto settings = sharing::load_sharing_settings(fs::path(config_root) / sharing::kSettingsFileName);
  const auto publish_dir = resolve_publish_dir(settings);
  // Search, deletions and the new status happen in one change, under the history's lock. The entry
  // stays in the history, marked unpublished.
  auto stored = cache.update_history([&](Items& h) -> std::expected<bool, std::string> {
    auto entry = std::find_if(h.begin(), h.end(), [&](const PublishQueueItem& i) { return i.id == id; });
    if (entry == h.end()) return std::unexpected("Item introuvable dans l'historique : " + id);
    std::vector<std::string> paths = entry->files;
    if (entry->targetPath && std::find(paths.begin(), paths.end(), *entry->targetPath) == paths.end())
      paths.push_back(*entry->targetPath);
    // The history is a file of the workspace: every path is checked before anything is deleted.
    std::vector<std::string> present;
    for (const auto& p : paths) {
      std::error_code ec;
      // Files already gone are skipped, so a withdrawal that stopped halfway can be repeated.
      // symlink_status sees the link itself, so a dangling link still counts as present.
      if (!fs::exists(fs::symlink_status(p, ec))) continue;
      if (auto why = deletion_refusal(p, publish_dir)) {
        // Published into an earlier publish folder: withdrawn from there.
        auto earlier = recorded_folder(p, *entry);
        // The earlier folder gets the same tests as the current one; if it fails too, the message
        // gives the reason found for the current folder.
        if (!earlier || deletion_refusal(p, *earlier))
          return std::unexpected("Impossible de supprimer le PDF publié (" + p + ") : " + *why);
      }
      present.push_back(p);
    }
    for (const auto& p : present) {
      std::error_code ec;
      // A file that vanished since the check is no error here: remove then returns false and
      // leaves ec clear.
      fs::remove(p, ec);
      if (ec) return std::unexpected("Impossible de supprimer le PDF publié (" + p + ") : " + ec.message());
    }
    entry->status = PublishStatus::unpublished;
    entry->error.reset();
    return true;
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return true;
}

nlohmann::ordered_json to_json(const SharingStats& s) {
  return json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, total, classes, thisMonth); });
}

SharingStats get_sharing_stats(SharingCache& cache) {
  const auto today = util::local_date(util::now());
  const sharing::CivilDate month_start{today.year, today.month, 1};
  SharingStats stats;
  std::set<std::string> classes;
  for (const auto& e : cache.get_history()) {
    if (e.status != PublishStatus::published) continue;
    ++stats.total;
    classes.insert(e.classe);
    auto at = sharing::parse_rfc3339(e.publishAt);
    // An entry whose publishAt cannot be read still counts in total and classes, only not in
    // thisMonth.
    if (at && at->local_date >= month_start) ++stats.thisMonth;
  }
  stats.classes = static_cast<std::uint32_t>(classes.size());
  return stats;
}

}  // namespace vz::sharing_commands
