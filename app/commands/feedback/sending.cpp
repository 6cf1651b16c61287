// Delivering feedback reports: at once (submit_feedback) and from the outbox (flush_feedback_outbox).
#include <system_error>

#include "app/commands/feedback/feedback.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"

namespace vz::feedback {
namespace {

// Sends one claimed report; deletes its file when the service accepted it.
enum class Delivery { Sent, Refused, NoAnswer };

Delivery deliver(const MakerService& maker, ReportClaim& claim, const std::string& text) {
  auto posted = post_feedback_envelope(maker, text);
  if (!posted) return Delivery::NoAnswer;
  if (!*posted) return Delivery::Refused;
  claim.remove_delivered();
  return Delivery::Sent;
}

// A stored file that may go out: a feedback envelope with a valid identifier, within the limit.
bool sendable(const std::string& text, const FeedbackConfig& config) {
  auto env = json::read_text_as<FeedbackEnvelope>(text);
  if (!env || !is_valid_feedback_id(env->id)) return false;
  return text.size() <= std::uint64_t{config.max_payload_kb} * 1024;
}

bool has_json_extension(const fs::path& name) {
  std::string n = name.filename().string();
  auto dot = n.rfind('.');
  return dot != std::string::npos && dot != 0 && n.substr(dot + 1) == "json";
}

}  // namespace

nlohmann::ordered_json to_json(const FeedbackSubmitResult& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, id, status, reason); });
}

nlohmann::ordered_json to_json(const FeedbackFlushResult& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, sent, stillQueued); });
}

Result<bool> post_feedback_envelope(const MakerService& maker, const std::string& json_text) {
  auto client = maker_client(maker, maker.feedback_timeout_ms);
  if (!client) return std::unexpected("Client HTTP: " + client.error());
  auto req = net::HttpRequest::post(maker.url("feedback"),
                                    {{"X-ZR-Key", maker.feedback_key}, {"Content-Type", "application/json"}},
                                    json_text);
  auto res = client->send(req);
  if (!res) {
    // An answer whose body broke off still carries its status.
    if (res.error().head_received) return res.error().status >= 200 && res.error().status <= 299;
    return std::unexpected("Envoi réseau: " + res.error().message);
  }
  return res->status >= 200 && res->status <= 299;
}

Result<FeedbackSubmitResult> submit_feedback(const MakerService& maker, FeedbackEnvelope envelope) {
  if (auto ok = maker.check(true); !ok) return std::unexpected(ok.error());
  fs::path storage = feedback_storage_root();
  normalize_envelope(envelope, kAppVersion, feedback_machine_hash(storage));
  FeedbackSubmitResult result{.id = envelope.id, .status = "queued", .reason = std::nullopt};
  std::string text = envelope_text(envelope);

  // The report reaches the disk before any network wait: closing the program during the requests
  // below loses nothing, the next flush sends it.
  auto outbox = feedback_outbox_dir();
  if (!outbox) return std::unexpected(outbox.error());
  auto file = enqueue_feedback(*outbox, envelope.id, text);
  if (!file) return std::unexpected(file.error());

  FeedbackConfig config = fetch_feedback_config(maker);
  if (auto within = serialize_envelope_within_limit(envelope, config.max_payload_kb); !within) {
    std::error_code ec;
    fs::remove(*file, ec);
    return std::unexpected(too_large_text(config.max_payload_kb, within.error()));
  }
  if (!config.enabled) {
    result.reason = "disabled";
    return result;
  }
  // Waits while a flush that took the file first is sending it; gone then means delivered.
  auto claim = ReportClaim::take(*file, true);
  if (!claim) {
    result.status = "sent";
    return result;
  }
  switch (deliver(maker, *claim, text)) {
    case Delivery::Sent: result.status = "sent"; break;
    case Delivery::Refused: result.reason = "network"; break;
    case Delivery::NoAnswer: result.reason = "offline"; break;
  }
  return result;
}

Result<FeedbackFlushResult> flush_feedback_outbox(const MakerService& maker) {
  FeedbackFlushResult result;
  fs::path dir = feedback_storage_root() / "feedback-outbox";
  std::error_code ec;
  if (fs::symlink_status(dir, ec).type() == fs::file_type::not_found) return result;
  // Without the service's settings nothing is sent, but the stored reports are still read once,
  // so that none keeps the page's secret on disk (below).
  const auto service = maker.check(true);
  const FeedbackConfig config = service ? fetch_feedback_config(maker) : FeedbackConfig{};
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(service ? "Lecture du dossier feedback-outbox: " + ec.message() : service.error());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (!has_json_extension(path)) continue;
    auto claim = ReportClaim::take(path, false);
    if (!claim) {
      // Being sent by another call right now, or delivered meanwhile.
      if (fs::exists(path, ec)) ++result.stillQueued;
      continue;
    }
    auto text = claim->text();
    if (text)
      if (auto clean = stored_report_without_secret(*text)) {
        // Stored by an older version with the page's secret: the file is written again without it.
        auto moved = claim->replace_text(*clean);
        if (moved && !*moved) {
          if (fs::exists(path, ec)) ++result.stillQueued;  // the new file went to another sender
          continue;
        }
        text = std::move(*clean);  // also sent without the secret when the file could not be written
      }
    if (!service) continue;
    if (!text || !config.enabled || !sendable(*text, config)) {
      ++result.stillQueued;
      continue;
    }
    if (deliver(maker, *claim, *text) == Delivery::Sent)
      ++result.sent;
    else
      ++result.stillQueued;
  }
  if (!service) return std::unexpected(service.error());
  return result;
}

}  // namespace vz::feedback
