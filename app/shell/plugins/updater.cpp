/*
 * Fetches a feed and then a package into memory over curl, and writes the package to disk only
 * once its signature is verified. Both requests go through fetch(), which refuses the address, the
 * size or the HTTP status before any body is handed back. check_update() turns the feed into an
 * UpdateInfo, and download_and_install() takes its url, version and signature. Nothing is kept
 * between the two calls except curl's one-time global set-up, so the caller carries the UpdateInfo
 * across. Failures come back as French messages.
 */
#include "app/shell/plugins/updater.hpp"

#include "core/util/atomic_file.hpp"
#include "core/json/reader.hpp"
#include "app/shell/plugins/minisign.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <mutex>
#include <vector>

namespace vz::shell {

namespace {

// Only `s` is lowered, so `prefix` must already be in lower case or it can never match.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool is_loopback_http(std::string_view url) {
  for (std::string_view p : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                             "http://[::1]:", "http://[::1]/"})
    if (starts_with_ci(url, p)) return true;
  return false;
}

std::expected<void, std::string> check_address(const UpdaterOptions& o, std::string_view url) {
  if (starts_with_ci(url, "https://")) return {};
  if (o.allow_loopback_http && is_loopback_http(url)) return {};
  return std::unexpected("Adresse de mise à jour refusée (https requis) : " + std::string(url));
}

// The state of one transfer, shared between fetch() and on_data() through CURLOPT_WRITEDATA. It
// lives on fetch()'s stack, which is enough because curl_easy_perform() blocks until the transfer
// ends.
struct Download {
  std::string body;
  std::size_t cap = 0;
  bool too_big = false;
  const ProgressFn* progress = nullptr;
  CURL* handle = nullptr;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* d = static_cast<Download*>(user);
  size_t n = size * nmemb;
  // Checked before appending, so the body never grows past the cap. Returning 0 for a non-empty
  // chunk makes curl abort with a write error; `too_big` lets fetch() tell this case from other
  // failures.
  if (d->body.size() + n > d->cap) {
    d->too_big = true;
    return 0;
  }
  d->body.append(ptr, n);
  if (d->progress && *d->progress) {
    curl_off_t total = 0;
    // curl gives -1 when the server announced no length; the callback then receives 0.
    curl_easy_getinfo(d->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*d->progress)(d->body.size(), total > 0 ? static_cast<std::size_t>(total) : 0);
  }
  return n;
}

// Blocks until the transfer ends. `timeout` is in seconds and bounds the whole transfer,
// connection included; `progress` may be null.
std::expected<std::string, std::string> fetch(const UpdaterOptions& o, const std::string& url, std::size_t cap,
                                              long timeout, const ProgressFn* progress) {
  static std::once_flag once;
  // curl_global_init() must run before other curl calls and is not thread-safe in every build of
  // curl, hence the once_flag.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (auto ok = check_address(o, url); !ok) return std::unexpected(ok.error());
  CURL* c = curl_easy_init();
  if (!c) return std::unexpected("Téléchargement impossible : initialisation");
  Download d;
  d.cap = cap;
  d.progress = progress;
  d.handle = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only the first address went through check_address(), so redirects are not followed: a 302 ends
  // as an error at the status test below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, o.allow_loopback_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
  // Keeps curl from using signals for its timeouts, which a program with several threads needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Lets curl stop early on an announced length above the cap; on_data() counts the bytes when
  // none was announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "vizaravu-updater");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  // Read before the cleanup, which frees the handle.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  // Tested before the general error, since an abort by on_data() also leaves `rc` as a failure,
  // with a less helpful text.
  if (d.too_big || rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected("Téléchargement refusé : fichier trop volumineux");
  if (rc != CURLE_OK) return std::unexpected(std::string("Téléchargement impossible : ") + curl_easy_strerror(rc));
  if (status != 200) return std::unexpected("Téléchargement impossible : réponse HTTP " + std::to_string(status));
  // A member of a local is not moved implicitly; without std::move the whole body would be copied.
  return std::move(d.body);
}

// "v1.2.10-beta" gives {1, 2, 10}: the suffix is cut, so a pre-release compares equal to its
// release. A part that is empty, not a number or too large for a long counts as 0, and "3rc1"
// counts as 3.
std::vector<long> version_parts(std::string v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
  if (auto cut = v.find_first_of("-+"); cut != std::string::npos) v.resize(cut);
  std::vector<long> out;
  std::size_t i = 0;
  // `<=` lets an empty string yield {0} and "1." yield {1, 0}; the break after the last part ends
  // the loop.
  while (i <= v.size()) {
    auto dot = v.find('.', i);
    std::string_view part(v.data() + i, (dot == std::string::npos ? v.size() : dot) - i);
    long n = 0;
    std::from_chars(part.data(), part.data() + part.size(), n);
    out.push_back(n);
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  return out;
}

std::string text_field(const nlohmann::json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int compare_versions(const std::string& a, const std::string& b) {
  auto pa = version_parts(a), pb = version_parts(b);
  std::size_t n = std::max(pa.size(), pb.size());
  // Missing parts count as 0, so "1.2" equals "1.2.0".
  pa.resize(n, 0);
  pb.resize(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return 0;
}

std::expected<std::optional<UpdateInfo>, std::string> check_update(const UpdaterOptions& o) {
  if (!o.enabled()) return std::optional<UpdateInfo>{};
  auto body = fetch(o, o.feed_url, o.max_feed_bytes, 30, nullptr);
  if (!body) return std::unexpected(body.error());
  auto read = vz::json::parse_value(*body);
  // A parse failure becomes a null value, so the object test below covers both bad JSON and JSON
  // of another shape.
  nlohmann::json feed = read ? std::move(*read) : nlohmann::json();
  if (!feed.is_object()) return std::unexpected("Flux de mise à jour illisible");
  // Filled by position: the order must follow the members of UpdateInfo.
  UpdateInfo u{text_field(feed, "version"), text_field(feed, "notes"), text_field(feed, "pub_date"),
               text_field(feed, "url"), text_field(feed, "signature")};
  // Notes and date may be empty; without the other three fields nothing could be compared, fetched
  // or verified.
  if (u.version.empty() || u.url.empty() || u.signature.empty())
    return std::unexpected("Flux de mise à jour incomplet");
  // An equal or older version in the feed is "no update", not an error, so the feed cannot propose
  // a downgrade here.
  if (compare_versions(u.version, o.current_version) <= 0) return std::optional<UpdateInfo>{};
  return std::optional<UpdateInfo>{std::move(u)};
}

std::expected<std::filesystem::path, std::string> download_and_install(const UpdaterOptions& o,
                                                                        const UpdateInfo& u,
                                                                        const ProgressFn& progress) {
  // An error here, whereas check_update() answers "nothing" when updates are disabled.
  if (!o.enabled()) return std::unexpected("Mises à jour désactivées");
  auto body = fetch(o, u.url, o.max_package_bytes, o.timeout_seconds, &progress);
  if (!body) return std::unexpected(body.error());
  // Covers the exact bytes fetched and comes before any disk access, so a rejected package leaves
  // no file behind.
  if (auto v = minisign_verify(o.public_key, u.signature, *body); !v)
    return std::unexpected("Signature de la mise à jour invalide : " + v.error());

  // The staged file's name comes from the address, reduced to a safe file name.
  std::string name;
  std::string_view url = u.url;
  url = url.substr(0, url.find_first_of("?#"));
  auto slash = url.rfind('/');
  for (char c : url.substr(slash == std::string_view::npos ? 0 : slash + 1))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') name += c;
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Reached when the address ends with '/' or its last segment is only dots or dropped characters.
  if (name.empty()) name = "update.pkg";
  name = "vizaravu-" + u.version + "-" + name;
  // A second pass, because the version comes from the feed unfiltered: "1.3/x" with "app.deb"
  // gives "vizaravu-1.3_x-app.deb", still a single path component.
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';

  std::error_code ec;
  std::filesystem::create_directories(o.staging_dir, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier « " + o.staging_dir.string() + " » : " + ec.message());
  auto target = o.staging_dir / name;
  if (auto w = util::write_file_atomic(target, *body); !w) return std::unexpected(w.error());
  return target;
}

}  // namespace vz::shell
