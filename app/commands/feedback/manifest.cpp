// The official bank's manifest and the installed-revision marker.
#include <system_error>

#include "app/commands/feedback/feedback.hpp"
#include "core/json/fields.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/time.hpp"

namespace vz::feedback {
namespace {

// Shared by the reader and the writer below, which must agree on the file.
constexpr std::string_view kMarker = "content-revision.json";

// A member of the wrong type is treated like an absent one, so the caller decides whether that is
// an error.
std::optional<std::string> text_member(const nlohmann::ordered_json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Only `revision` and a non-empty `archive_url` are mandatory. Any other member that is absent or
// of the wrong type is left empty without failing the manifest.
Result<InputsManifest> parse_inputs_manifest(const nlohmann::ordered_json& v) {
  InputsManifest m;
  // A document that is not an object has no members here, so it fails with the message for the
  // missing revision.
  const bool object = v.is_object();
  auto member = [&](const char* key) -> const nlohmann::ordered_json* {
    if (!object) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  auto revision = member("revision") ? low_u32(*member("revision")) : std::nullopt;
  if (!revision) return std::unexpected("Manifeste de contenu invalide: champ 'revision' manquant");
  m.revision = *revision;
  auto url = object ? text_member(v, "archive_url") : std::nullopt;
  if (!url || url->empty()) return std::unexpected("Manifeste de contenu invalide: champ 'archive_url' manquant");
  m.archive_url = *url;
  m.archive_sha256 = text_member(v, "archive_sha256").value_or("");
  m.min_app_version = text_member(v, "min_app_version");
  m.summary = text_member(v, "summary");
  if (auto* n = member("files_count")) m.files_count = low_u32(*n);
  return m;
}

// Errors are either short codes (not_configured, offline, manifest_http_404) or full sentences;
// check_official_inputs hands both on unchanged as its reason. Settings are verified before a
// client is built, so a bad one causes no request.
Result<InputsManifest> fetch_inputs_manifest(const MakerService& maker) {
  // A build without the service: not "offline", which would send the teacher to the network.
  if (!maker.configured()) return std::unexpected("not_configured");
  if (auto ok = maker.check(false); !ok) return std::unexpected(ok.error());
  auto client = maker_client(maker, maker.manifest_timeout_ms);
  if (!client) return std::unexpected("client_error");
  auto res = client->send(net::HttpRequest::get(maker.url("inputs-manifest.json")));
  if (!res) {
    // Without a response head nothing was heard from the service, which is the one case reported
    // as offline.
    if (!res.error().head_received) return std::unexpected("offline");
    // The status outranks the broken body: a 404 whose body was cut off is reported as
    // manifest_http_404, not as an incomplete manifest.
    int status = res.error().status;
    if (status < 200 || status > 299) return std::unexpected("manifest_http_" + json::number_text(std::int64_t{status}));
    // A body that stops coming (or never ends) is no text that failed to parse: the teacher is told so.
    if (res.error().kind == net::HttpErrorKind::Timeout || res.error().kind == net::HttpErrorKind::TooLarge)
      return std::unexpected("Manifeste de contenu incomplet : " + res.error().message);
    return std::unexpected("manifest_parse_error");
  }
  // A complete answer gets the same 2xx test before parsing, so an error page is never mistaken
  // for a malformed manifest.
  if (res->status < 200 || res->status > 299)
    return std::unexpected("manifest_http_" + json::number_text(std::int64_t{res->status}));
  auto doc = json::parse_ordered(res->body);
  if (!doc) return std::unexpected("manifest_parse_error");
  return parse_inputs_manifest(*doc);
}

// Never fails: a marker that is missing, unreadable, malformed or without a usable revision reads
// as 0, so any manifest revision from 1 up then counts as an update.
std::uint32_t read_content_revision(const fs::path& config_dir) {
  auto text = util::read_regular_file(config_dir / kMarker);
  if (!text) return 0;
  auto doc = json::parse_ordered(*text);
  if (!doc || !doc->is_object()) return 0;
  auto it = doc->find("revision");
  if (it == doc->end()) return 0;
  return low_u32(*it).value_or(0);
}

// The folder is created first because the marker may be the first thing written there. An existing
// folder is not an error.
Result<void> write_content_revision(const fs::path& config_dir, std::uint32_t revision) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return std::unexpected("Création du dossier config: " + ec.message());
  nlohmann::ordered_json marker;
  marker["revision"] = revision;
  // Informative only: read_content_revision looks at `revision` alone.
  marker["installedAt"] = util::rfc3339_with_offset(util::now(), 0);
  // Replaced atomically: an interrupted write keeps the previous marker instead of a torn one.
  if (auto ok = util::write_file_atomic(config_dir / kMarker, json::to_file_text(marker)); !ok)
    return std::unexpected("Écriture du marqueur de révision: " + ok.error());
  return {};
}

nlohmann::ordered_json to_json(const ContentCheckResult& r) {
  return json::write_fields(
      r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, installedRevision, availableRevision, updateAvailable, summary, reason); });
}

// A failed fetch is not an error for the caller: the result still carries the installed revision,
// with the cause in `reason` and no available revision filled in.
ContentCheckResult check_official_inputs(const MakerService& maker, const fs::path& root) {
  ContentCheckResult r;
  r.installedRevision = read_content_revision(root / "config");
  auto m = fetch_inputs_manifest(maker);
  if (!m) {
    r.reason = m.error();
    return r;
  }
  r.availableRevision = m->revision;
  // Strictly newer only: with 7 installed, 8 is an update, while 7 or a withdrawn-to 6 is not.
  r.updateAvailable = m->revision > r.installedRevision;
  r.summary = m->summary;
  return r;
}

}  // namespace vz::feedback
