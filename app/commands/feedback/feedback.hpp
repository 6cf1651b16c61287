#pragma once
// Feedback reports and the official question bank: what the commands submit_feedback,
// flush_feedback_outbox, get_feedback_config, check_official_inputs, get_content_revision and
// sync_official_inputs do, and the WebSocket methods of the last three.
//
// The maker's web service (maker.cpp) is reached at <base>/<token>/vizaravu/<document>. Its base,
// token and feedback key are settings (maker_service()); without them every operation that would
// talk to it stops with kNotConfigured-style French texts and nothing is sent.
//
// Feedback (envelope.cpp, outbox.cpp, config.cpp, sending.cpp): a report is completed, written to
// `feedback-outbox/<id>.json` under the feedback storage root before any network wait, and its
// file is deleted once the service accepted it. Whoever sends a stored report first takes an
// exclusive claim on its file (flock, held while the request runs, released by the system if the
// program dies), so two overlapping flushes or a submit and a flush never send one report twice.
// A flush sends only files that read as feedback envelopes with a valid identifier and within
// the size limit; anything else stays in the outbox, counted as still queued. A report an older
// version stored with the browser host's secret in its page address is written again without it
// the first time a flush reads it, even one that then sends nothing for want of the service.
//
// Official bank (manifest.cpp, bank.cpp): the manifest names an archive and its SHA-256 digest; an
// installation downloads it, checks the digest, unpacks it with our ZIP reader (safe paths only,
// no links, bounded sizes) into `inputs.incoming-<hex>`, swaps it with `inputs` (old bank kept as
// `inputs.backup-<hex>` until the new one is in place) and writes the revision marker. Installations
// on one workspace are serialised (in-process and across processes). A crash between the two
// renames of the swap leaves no `inputs` but a backup: recover_bank_folders() puts the backup back
// (run by every installation and at start-up) and removes stale temporary folders.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/net/http_client.hpp"
#include "core/zip/reader.hpp"

namespace vz::feedback {

namespace fs = std::filesystem;
template <class T>
using Result = std::expected<T, std::string>;

// ---- maker.cpp
struct MakerService {
  std::string base_url;      // without a trailing "/"
  std::string token;         // 24 ASCII letters and digits
  std::string feedback_key;  // 64 lowercase hexadecimal digits
  std::uint64_t feedback_timeout_ms = 10000;
  std::uint64_t manifest_timeout_ms = 15000;
  std::uint64_t archive_timeout_ms = 180000;
  zip::Limits archive_limits{};

  // <base>/<token>/vizaravu/<document>
  std::string url(std::string_view document) const;
  // The base is a plain-http loopback address (the tests' stand-in): http is then allowed for it
  // and for an archive on loopback.
  bool loopback_http() const;
  // This build (or the environment) names the service at all: an address and an access token.
  bool configured() const;
  // Nothing, or the French text saying what is missing or malformed.
  Result<void> check(bool with_feedback_key) const;
};
// What the catalogue tells a teacher when the build names no service.
inline constexpr std::string_view kCatalogueUnavailable = "Le catalogue officiel n'est pas disponible dans cette version.";
// The settings: the environment variables VIZARAVU_MAKER_URL, VIZARAVU_MAKER_TOKEN and
// VIZARAVU_FEEDBACK_KEY when set, else the build options.
MakerService maker_service();
// A client for the maker's service (or an archive it names) with that whole-request time-out.
Result<net::HttpClient> maker_client(const MakerService& maker, std::uint64_t timeout_ms,
                                     std::size_t max_body_bytes = net::kDefaultMaxBodyBytes);
// A JSON integer from 0 up, of any size, by its low 32 bits; nullopt for any other value.
std::optional<std::uint32_t> low_u32(const nlohmann::ordered_json& v);

inline constexpr std::string_view kAppVersion = "0.1.5";

// ---- envelope.cpp
enum class FeedbackKind { Bug, ZrFeedback, ZrRequest };

struct FeedbackEnvelope {
  std::string id;
  FeedbackKind type = FeedbackKind::Bug;
  std::string createdAt;
  std::string appVersion;
  std::optional<std::uint32_t> inputsRevision;
  std::optional<std::string> senderPseudo;
  std::string machineHash;
  nlohmann::ordered_json context;  // null when absent
  std::string message;
};
json::Result read_value(const json::Node& in, FeedbackEnvelope& out);
json::Result read_value(const json::Node& in, FeedbackKind& out);
// Compact JSON, keys in declared order; inputsRevision and senderPseudo left out when absent.
std::string envelope_text(const FeedbackEnvelope& e);
// A stored report (an envelope's JSON text) whose page address still holds the browser host's
// secret, as older versions wrote it: the same text without the secret, every other field as it
// stands. nullopt when there is nothing to take out or the text is no envelope.
std::optional<std::string> stored_report_without_secret(std::string_view text);

bool is_valid_feedback_id(std::string_view id);
// Fills a refused id, blank createdAt (UTC, "+00:00"), blank appVersion and blank machineHash; takes the
// browser host's secret out of the page address (context.url).
void normalize_envelope(FeedbackEnvelope& e, std::string_view app_version, std::string_view machine_hash);
// The compact JSON, or its length in bytes when it is over max_payload_kb * 1024.
std::expected<std::string, std::uint64_t> serialize_envelope_within_limit(const FeedbackEnvelope& e,
                                                                          std::uint32_t max_payload_kb);
std::string too_large_text(std::uint32_t max_payload_kb, std::uint64_t length);

// ---- outbox.cpp
fs::path feedback_storage_root();
Result<fs::path> feedback_outbox_dir();                        // created when missing
std::string feedback_machine_hash(const fs::path& storage_root);  // creates feedback-machine-id
Result<fs::path> enqueue_feedback(const fs::path& outbox, std::string_view id, std::string_view json_text);

// An exclusive claim on one stored report, held until destroyed.
class ReportClaim {
 public:
  // Claims the file at `path`: nullopt when it is gone (delivered by someone else) or, with
  // wait=false, when another sender holds it.
  static std::optional<ReportClaim> take(const fs::path& path, bool wait);
  ReportClaim(ReportClaim&& o) noexcept;
  ReportClaim& operator=(ReportClaim&&) = delete;
  ~ReportClaim();
  Result<std::string> text() const;  // the claimed file's content
  // Puts `text` in place of the claimed file (through the atomic writer) and moves the claim to the
  // new file. false when another sender took the new file first (this claim then holds nothing); an
  // error when it could not be written (the claim stays on the old file).
  Result<bool> replace_text(std::string_view text);
  void remove_delivered();           // deletes the file (unless it was replaced meanwhile)

 private:
  ReportClaim(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  fs::path path_;
  int fd_ = -1;
};

// ---- config.cpp
struct FeedbackConfig {
  bool enabled = true;
  std::uint32_t max_payload_kb = 32;
  std::string min_app_version = "0.0.0";
};
FeedbackConfig parse_feedback_config(const nlohmann::ordered_json& v);
FeedbackConfig fetch_feedback_config(const MakerService& maker);  // defaults on every failure
nlohmann::ordered_json to_json(const FeedbackConfig& c);           // {"enabled","maxPayloadKb","minAppVersion"}

// ---- sending.cpp
struct FeedbackSubmitResult {
  std::string id;
  std::string status;                 // "sent" | "queued"
  std::optional<std::string> reason;  // "disabled" | "network" | "offline"
};
nlohmann::ordered_json to_json(const FeedbackSubmitResult& r);
struct FeedbackFlushResult {
  std::uint32_t sent = 0;
  std::uint32_t stillQueued = 0;
};
nlohmann::ordered_json to_json(const FeedbackFlushResult& r);

// true: accepted (2xx); false: another status; error: no answer ("Envoi reseau: ...").
Result<bool> post_feedback_envelope(const MakerService& maker, const std::string& json_text);
Result<FeedbackSubmitResult> submit_feedback(const MakerService& maker, FeedbackEnvelope envelope);
Result<FeedbackFlushResult> flush_feedback_outbox(const MakerService& maker);

// ---- manifest.cpp
struct InputsManifest {
  std::uint32_t revision = 0;
  std::string archive_url;
  std::string archive_sha256;
  std::optional<std::string> min_app_version;
  std::optional<std::string> summary;
  std::optional<std::uint32_t> files_count;
};
Result<InputsManifest> parse_inputs_manifest(const nlohmann::ordered_json& v);
Result<InputsManifest> fetch_inputs_manifest(const MakerService& maker);  // error: the reason

std::uint32_t read_content_revision(const fs::path& config_dir);
Result<void> write_content_revision(const fs::path& config_dir, std::uint32_t revision);

struct ContentCheckResult {
  std::uint32_t installedRevision = 0;
  std::optional<std::uint32_t> availableRevision;
  bool updateAvailable = false;
  std::optional<std::string> summary;
  std::optional<std::string> reason;
};
nlohmann::ordered_json to_json(const ContentCheckResult& r);
ContentCheckResult check_official_inputs(const MakerService& maker, const fs::path& root);

// ---- bank.cpp
struct ContentSyncResult {
  std::uint32_t revision = 0;
  std::uint32_t filesWritten = 0;
};
nlohmann::ordered_json to_json(const ContentSyncResult& r);

std::string hex_lower(std::string_view bytes);
Result<void> verify_archive_sha256(std::string_view archive, std::string_view expected);
bool dir_has_entries(const fs::path& folder);
// What an installed official bank may weigh (256 MiB): a larger one is refused with a French text.
inline constexpr std::uint64_t kMaxInstalledBankBytes = std::uint64_t{256} << 20;
// The cap of one installation under `limits`: what the bank unpacks to and what its archive may
// weigh as it is downloaded (an archive is never larger than its content by more than its headers).
std::uint64_t installed_bank_cap(const zip::Limits& limits);
Result<std::uint32_t> extract_inputs_archive(std::string_view archive, const fs::path& dest,
                                             const zip::Limits& limits = {});
Result<void> swap_official_bank(const fs::path& bank, const fs::path& incoming);
// Puts a lone backup back in place of a missing `inputs`, removes leftover temporary folders and
// backups of a finished swap. Takes the installation lock of the root.
void recover_official_bank(const fs::path& root);

struct SyncRequest {
  fs::path root;
  bool force = false;
  bool allow_dev = false;
  bool dev_machine = false;  // ZRGEN_ROOT is set
};
Result<ContentSyncResult> sync_official_inputs(const MakerService& maker, const SyncRequest& request);

}  // namespace vz::feedback
