// The feedback envelope: its JSON forms, its completion and the size rule.
#include <array>

#include "app/commands/feedback/feedback.hpp"
#include "app/commands/shared/page_address.hpp"
#include "core/json/fields.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/time.hpp"
#include "core/util/utf8.hpp"
#include "core/util/uuid.hpp"

namespace vz::feedback {
namespace {

constexpr std::array<std::string_view, 3> kKinds = {"bug", "zr_feedback", "zr_request"};

std::string_view kind_text(FeedbackKind k) { return kKinds[static_cast<std::size_t>(k)]; }

// Takes the browser host's secret out of the page address a report's context carries; true when
// the address changed.
bool strip_page_secret(nlohmann::ordered_json& context) {
  if (!context.is_object()) return false;
  auto u = context.find("url");
  if (u == context.end() || !u->is_string()) return false;
  std::string clean = shared::page_address_without_secret(u->get_ref<const std::string&>());
  if (clean == u->get_ref<const std::string&>()) return false;
  *u = std::move(clean);
  return true;
}

}  // namespace

json::Result read_value(const json::Node& in, FeedbackKind& out) {
  constexpr std::string_view expecting = "enum FeedbackKind";
  // Also {"bug": null}: an object with exactly one key, one of the kinds, whose value is null.
  const auto& v = in.value();
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(in.invalid_value("map with a single key"));
    auto it = v.begin();
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      if (it.key() != kKinds[i]) continue;
      if (!it.value().is_null()) return std::unexpected(in.child(it.value()).invalid_type("unit variant"));
      out = static_cast<FeedbackKind>(i);
      return {};
    }
    return std::unexpected(in.unknown_variant(it.key(), kKinds));
  }
  auto index = json::read_variant(in, kKinds, expecting);
  if (!index) return std::unexpected(index.error());
  out = static_cast<FeedbackKind>(*index);
  return {};
}

// A kind as the envelope writes it: its text.
static nlohmann::ordered_json to_ordered_json(FeedbackKind k) { return kind_text(k); }

namespace {

// Every field but the kind may be left out (the positional form may stop early); the inputs revision
// and the sender's pseudonym are not written when absent.
constexpr auto envelope_fields = [](auto& r, auto&& f) {
  constexpr auto may_lack = json::Presence::Defaulted;
  f("id", r.id, may_lack);
  f("type", r.type);
  f("createdAt", r.createdAt, may_lack);
  f("appVersion", r.appVersion, may_lack);
  f("inputsRevision", r.inputsRevision, may_lack);
  f("senderPseudo", r.senderPseudo, may_lack);
  f("machineHash", r.machineHash, may_lack);
  f("context", r.context, may_lack);
  f("message", r.message, may_lack);
};

}  // namespace

json::Result read_value(const json::Node& in, FeedbackEnvelope& out) {
  return json::read_fields(in, out, "struct FeedbackEnvelope", envelope_fields);
}

std::string envelope_text(const FeedbackEnvelope& e) {
  return json::to_compact_text(json::write_fields(e, envelope_fields));
}

bool is_valid_feedback_id(std::string_view id) {
  if (id.empty() || id.find("..") != std::string_view::npos) return false;
  for (char c : id) {
    bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

void normalize_envelope(FeedbackEnvelope& e, std::string_view app_version, std::string_view machine_hash) {
  if (!is_valid_feedback_id(e.id)) e.id = util::uuid_v4_simple();
  if (util::is_blank(e.createdAt)) e.createdAt = util::rfc3339_with_offset(util::now(), 0);
  if (util::is_blank(e.appVersion)) e.appVersion = std::string(app_version);
  if (util::is_blank(e.machineHash)) e.machineHash = std::string(machine_hash);
  // The page address goes out (outbox file, maker's service) without the browser host's secret.
  strip_page_secret(e.context);
}

std::optional<std::string> stored_report_without_secret(std::string_view text) {
  if (!json::read_text_as<FeedbackEnvelope>(text)) return std::nullopt;
  auto stored = json::parse_ordered(text);
  if (!stored || !stored->is_object()) return std::nullopt;
  auto context = stored->find("context");
  if (context == stored->end() || !strip_page_secret(*context)) return std::nullopt;
  return json::to_compact_text(*stored);
}

std::expected<std::string, std::uint64_t> serialize_envelope_within_limit(const FeedbackEnvelope& e,
                                                                          std::uint32_t max_payload_kb) {
  std::string text = envelope_text(e);
  std::uint64_t limit = std::uint64_t{max_payload_kb} * 1024;
  if (text.size() > limit) return std::unexpected(static_cast<std::uint64_t>(text.size()));
  return text;
}

std::string too_large_text(std::uint32_t max_payload_kb, std::uint64_t length) {
  return "Le feedback dépasse la taille autorisée (" + json::number_text(std::uint64_t{max_payload_kb}) +
         " Ko max, " + json::number_text(length) + " octets fournis). Veuillez raccourcir votre message.";
}

}  // namespace vz::feedback
