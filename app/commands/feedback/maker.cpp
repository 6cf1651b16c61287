// The settings of the maker's web service and the addresses of its documents.
#include <cstdlib>

#include "app/commands/feedback/feedback.hpp"
#include "app/commands/feedback/maker_build.hpp"
#include "core/net/http_client.hpp"

namespace vz::feedback {
namespace {

// An environment variable that is set but empty counts as unset, so the built-in value is used;
// any non-empty one overrides it unchecked, its form being judged later by MakerService::check.
std::string setting(const char* env, std::string_view built) {
  if (const char* v = std::getenv(env); v != nullptr && *v != '\0') return v;
  return std::string(built);
}

// True for an empty string, which is why check() tests the exact length beside it.
bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr std::string_view kNotConfigured =
    "Service en ligne de VI-Zaravu non configuré : ";

}  // namespace

// The token is a path segment, giving base/token/vizaravu/document. The slash is added here, so
// base_url must not end with one; maker_service() sees to that.
std::string MakerService::url(std::string_view document) const {
  return base_url + "/" + token + "/vizaravu/" + std::string(document);
}

bool MakerService::configured() const { return !base_url.empty() && !token.empty(); }

// Both tests are needed: check_url with true can also accept an https address, and the prefix
// limits the answer to plain http.
bool MakerService::loopback_http() const {
  return base_url.starts_with("http://") && net::HttpClient::check_url(base_url, true).has_value();
}

// Stops at the first failure. Presence comes before form, so the messages further down always
// concern a value that was filled in. The feedback key matters only to callers that post reports;
// reading the manifest passes false.
Result<void> MakerService::check(bool with_feedback_key) const {
  // A teacher cannot act on the build's settings: one plain sentence, no setting names.
  if (!configured() || (with_feedback_key && feedback_key.empty()))
    return std::unexpected("Service en ligne de VI-Zaravu non configuré dans cette version.");
  if (auto ok = net::HttpClient::check_url(base_url, true); !ok)
    return std::unexpected(std::string(kNotConfigured) + "adresse refusée (https obligatoire).");
  if (token.size() != 24 || !all_of(token, ascii_alnum))
    return std::unexpected(std::string(kNotConfigured) + "le jeton d'accès doit compter 24 lettres ou chiffres ASCII.");
  if (with_feedback_key && (feedback_key.size() != 64 || !all_of(feedback_key, lower_hex)))
    return std::unexpected(std::string(kNotConfigured) +
                           "la clé des retours doit compter 64 chiffres hexadécimaux minuscules.");
  return {};
}

MakerService maker_service() {
  MakerService m;
  // Every trailing slash goes, so "base//" becomes "base", and a value made of slashes alone ends
  // up empty and reads as not configured.
  m.base_url = setting("VIZARAVU_MAKER_URL", build::kMakerUrl);
  while (m.base_url.ends_with('/')) m.base_url.pop_back();
  m.token = setting("VIZARAVU_MAKER_TOKEN", build::kMakerToken);
  m.feedback_key = setting("VIZARAVU_FEEDBACK_KEY", build::kFeedbackKey);
  return m;
}

}  // namespace vz::feedback

namespace vz::feedback {

Result<net::HttpClient> maker_client(const MakerService& maker, std::uint64_t timeout_ms, std::size_t max_body_bytes) {
  net::ClientOptions o;
  o.timeout_ms = timeout_ms;
  o.max_body_bytes = max_body_bytes;
  // Plain http is opened up only when the configured address itself uses it; with an https service
  // the client keeps it off.
  o.allow_loopback_http = maker.loopback_http();
  return net::HttpClient::create(o);
}

// Negative, fractional and non-numeric values give nothing. Larger integers keep their low 32
// bits: 4294967297 yields 1.
std::optional<std::uint32_t> low_u32(const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace vz::feedback
