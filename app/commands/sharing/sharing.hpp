#pragma once
// The publication commands: a teacher's compiled session PDFs copied (or compressed with Ghostscript)
// into a shared publish folder, at once or when a queued item falls due, with a history that can be
// undone. Records and schedule rules are in core/sharing; the queue and history live in
// shared::SharingCache, whose every change is a serialised read-change-write. Error texts are the
// user's French texts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared/sharing_cache.hpp"
#include "core/sharing/queue.hpp"
#include "core/sharing/settings.hpp"

namespace vz::sharing_commands {

using sharing::PublishQueueItem;
using sharing::SharingSettings;
using shared::SharingCache;

// ---- settings.cpp
SharingSettings get_sharing_settings(const std::string& config_root);
// mkdir -p, then "settings-sharing.json.tmp" renamed over the file. Errors: "Impossible de creer le
// dossier config : ", "Erreur de serialisation de la config partage : ", "Erreur d'ecriture du fichier
// temporaire : ", "Erreur de renommage atomique : " (no temporary stays). A file on disk that could not
// be read is first kept as "settings-sharing.json.damaged", so the values it held are not lost.
std::expected<void, std::string> save_sharing_settings(const std::string& config_root, const SharingSettings& s);

struct PublishDirStatus {
  bool exists = false;
  bool writable = false;
  std::string message;
};
nlohmann::ordered_json to_json(const PublishDirStatus& s);
// Fails only on the path check ("Chemin invalide : <reason>"); every other outcome is an answer.
std::expected<PublishDirStatus, std::string> validate_publish_dir(const std::string& path);

// ---- lists.cpp
std::vector<PublishQueueItem> get_publish_queue(SharingCache& cache);
std::vector<PublishQueueItem> get_publish_history(SharingCache& cache, std::optional<std::uint64_t> limit);
// The history as the page lists it: each entry as stored, and, when the generated folder is given,
// "pdfOutdated": true on an entry whose session's PDF no longer shows its series as stored
// (session_pdf_outdated): what was published shows the old questions until it is compiled again.
nlohmann::ordered_json history_answer(const std::vector<PublishQueueItem>& items,
                                      const std::optional<std::string>& generated_base);

// ---- queueing.cpp
std::expected<PublishQueueItem, std::string> queue_for_publish(SharingCache& cache, const std::string& classe,
                                                               const std::string& date, const std::string& mode,
                                                               const std::string& time);
struct PeriodQueueSummary {
  std::uint32_t totalSessions = 0;
  std::uint32_t compiled = 0;
  std::uint32_t alreadyQueuedOrPublished = 0;
  std::vector<PublishQueueItem> added;
};
nlohmann::ordered_json to_json(const PeriodQueueSummary& s);
// Every compiled session of the period not yet pending or published, planned on its own date at the
// settings' time of day. A date listed twice (two slots on one day) is queued once.
std::expected<PeriodQueueSummary, std::string> queue_period_for_publish(SharingCache& cache,
                                                                        const std::string& generated_base,
                                                                        const std::string& config_root,
                                                                        const std::string& class_id,
                                                                        std::uint64_t period_index);

// ---- maintenance.cpp
std::expected<bool, std::string> cancel_publish(SharingCache& cache, const std::string& id);
std::expected<std::vector<PublishQueueItem>, std::string> reschedule_pending_publishes(SharingCache& cache,
                                                                                      const std::string& config_root);
// Deletes the entry's published files and marks it unpublished. Only PDF files inside the current
// publish folder (of the settings in `config_root`) are deleted; any other existing path refuses the
// whole operation before anything is deleted ("Impossible de supprimer le PDF publié (<path>) : ...").
std::expected<bool, std::string> unpublish(SharingCache& cache, const std::string& id, const std::string& config_root);
struct SharingStats {
  std::uint32_t total = 0;
  std::uint32_t classes = 0;
  std::uint32_t thisMonth = 0;
};
nlohmann::ordered_json to_json(const SharingStats& s);
SharingStats get_sharing_stats(SharingCache& cache);

// ---- publish.cpp
std::expected<std::filesystem::path, std::string> resolve_publish_dir(const SharingSettings& s);
std::optional<std::filesystem::path> find_publish_ghostscript(const std::string& config_root);
std::optional<std::string> document_kind_prefix(const std::string& file_name, const std::string& date,
                                                const std::string& classe);
// Copies the session's PDFs to <publish>/<classe>/<YYYY>/<MM>/<name>; answers the display texts of the
// targets (each once). A class that is not one folder name, or date parts that are not digits, are
// refused before anything is read.
// A PDF that no longer shows the session's series as stored (the series was written again after it
// was compiled: models::pdf_outdated) is never copied: the publication is refused with
// outdated_pdf_text. A PDF whose LaTeX log holds errors is copied (it is complete) and named in
// `latex_errors`, when given, so the caller says so.
std::expected<std::vector<std::string>, std::string> publish_class_pdfs(
    const std::filesystem::path& generated_base, const std::filesystem::path& publish_dir, const std::string& classe,
    const std::string& date, const std::optional<std::filesystem::path>& ghostscript,
    std::vector<std::string>* latex_errors = nullptr);
// A PDF the session would publish was built from its series and no longer shows it as stored
// (models::pdf_outdated): the one test of the publication and of the history's mark.
bool session_pdf_outdated(const std::filesystem::path& generated_base, const std::string& classe,
                          const std::string& date);
// "Le PDF de la séance du DD/MM/YYYY (classe) ne correspond plus à sa série ..." for a date "DD_MM_YYYY".
std::string outdated_pdf_text(const std::string& classe, const std::string& date);
// The notice of a publication of PDFs whose log holds LaTeX errors (their file names).
std::string latex_errors_notice(const std::vector<std::string>& names);

// ---- runs.cpp
struct PublishResult {
  bool success = false;
  std::string id;
  std::optional<std::string> path;
  std::optional<std::string> error;
  // Published, but something the teacher should know (PDFs compiled with LaTeX errors); left out of
  // the answer when there is nothing to say.
  std::optional<std::string> notice;
};
nlohmann::ordered_json to_json(const PublishResult& r);
std::expected<PublishResult, std::string> publish_now(SharingCache& cache, const std::string& classe,
                                                      const std::string& date, const std::string& config_root,
                                                      const std::string& generated_base);
std::expected<std::vector<PublishResult>, std::string> process_pending_publishes(SharingCache& cache,
                                                                                const std::string& config_root,
                                                                                const std::string& generated_base);

}  // namespace vz::sharing_commands
