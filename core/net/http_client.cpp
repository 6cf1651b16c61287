/*
 * Carries out HTTP exchanges through libcurl, with the body either collected whole or handed on
 * piece by piece. Sending and streaming both fill a Transfer and pass through Impl::run, which
 * checks the address and headers before it opens a handle. During the exchange libcurl calls back
 * into functions that store the head, count bytes and note in the Transfer why they stopped; run
 * reads those notes before libcurl's own code to name the error. Each request has its own easy
 * handle, while host lookups, TLS sessions and connections are shared under the client's locks.
 * Redirects are not followed, so an address that was not checked is never requested in turn.
 */
#include "core/net/http_client.hpp"

#include <cctype>
#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/util/utf8.hpp"

namespace vz::net {

namespace {

// ASCII only and independent of the locale: the bytes of an accented UTF-8 letter pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  std::size_t pos = 0;
  int first = -1;
  while (pos <= host.size()) {
    std::size_t end = host.find('.', pos);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(pos, end - pos);
    // Three digits at most keep `v` under 1000, so the sum below cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    if (parts == 0) first = v;
    ++parts;
    pos = end + 1;
    if (end == host.size()) break;
  }
  return parts == 4 && first == 127;
}

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  if (host == "[::1]" || host == "::1") return true;
  return is_ipv4_loopback(host);
}

// Owns one libcurl URL handle, null when it could not be made. Pass it by reference: a copy would
// free the same handle a second time.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() {
    if (h) curl_url_cleanup(h);
  }
  // The text belongs to libcurl, so it is copied and then released with curl_free. A part the
  // address lacks gives none.
  std::optional<std::string> part(CURLUPart which) const {
    char* out = nullptr;
    if (curl_url_get(h, which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Parses and checks `url`; on success the parsed handle is kept in `parsed` for the transfer.
std::expected<void, std::string> check_parsed(std::string_view url, bool allow_loopback_http, CurlUrl& parsed) {
  if (!parsed.h) return std::unexpected(std::string("mémoire insuffisante"));
  std::string text(url);
  // The scheme first, as written: a well-formed address of another protocol ("file:///etc/passwd",
  // "file://autre-poste/partage") is refused for its protocol, which libcurl's parser may not even read.
  if (auto colon = text.find(':'); colon != std::string::npos && colon > 0) {
    const std::string written = lowered(text.substr(0, colon));
    // `colon > 0` above guarantees that front() has a character to read.
    const bool scheme_like = std::isalpha(static_cast<unsigned char>(written.front())) &&
                             written.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+.-") == std::string::npos;
    // The "://" is required because a colon may also precede a port: in "localhost:8080/x" the
    // word before it looks like a scheme, and the decision is left to libcurl's parser.
    if (scheme_like && written != "http" && written != "https" && text.compare(colon, 3, "://") == 0)
      return std::unexpected("protocole " + written + " refusé (https requis)");
  }
  // With no flags libcurl guesses no scheme, so "example.org/x" is malformed rather than silently
  // taken as http.
  if (curl_url_set(parsed.h, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::unexpected(std::string("adresse mal formée"));
  auto scheme = parsed.part(CURLUPART_SCHEME);
  auto host = parsed.part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::unexpected(std::string("adresse mal formée"));
  std::string s = lowered(*scheme);
  if (s == "https") return {};
  if (s == "http") {
    // Plain http needs both the caller's permission and a loopback host; either one alone is
    // refused.
    if (allow_loopback_http && is_loopback_host(*host)) return {};
    return std::unexpected("http simple refusé pour l'hôte " + *host + " (https requis)");
  }
  return std::unexpected("protocole " + s + " refusé (https requis)");
}

// A CR or LF in a value would begin another header line, and a zero byte would cut the text run
// passes as a C string. A ';' in a name would clash with the "Name;" form used there for empty
// values. An empty value is allowed.
bool valid_header(const Header& h) {
  if (h.first.empty()) return false;
  for (unsigned char c : h.first)
    if (c <= 32 || c >= 127 || c == ':' || c == ';') return false;
  for (unsigned char c : h.second)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

// State of a single exchange, shared by run and the libcurl callbacks. Its pointers are borrowed,
// so what they point to must live until run returns; use a fresh one for each request, as the
// counters and flags are not reset.
struct Transfer {
  const ClientOptions* options = nullptr;
  bool streaming = false;
  const std::function<void(const ResponseHead&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_data = nullptr;
  CURL* curl = nullptr;

  ResponseHead head;
  bool head_done = false;
  std::size_t head_bytes = 0;
  std::size_t body_bytes = 0;
  std::string body;
  bool too_big = false;
  bool stopped = false;
  const Cancel* cancel = nullptr;

  // Reached from the blank line ending the head, from the first body bytes, or from run after the
  // exchange; head_done makes the first call win, so on_head is told at most once and before any
  // data.
  void finish_head() {
    if (head_done) return;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<int>(code);
    head_done = true;
    if (streaming && on_head && *on_head) (*on_head)(head);
  }
};

// libcurl calls it about once a second, and more often while data flow: a set Cancel ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Any value but 0 makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which run turns into
  // Cancelled.
  return t->cancel != nullptr && t->cancel->cancelled() ? 1 : 0;
}

size_t on_header_line(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  // The count runs over all heads of the exchange, interim ones included; a new status line clears
  // the headers but not this sum.
  t->head_bytes += len;
  if (t->head_bytes > kMaxHeadBytes) {
    t->too_big = true;
    // Returning a count other than `len` makes libcurl abort. Its code is then a general write
    // error, hence the flag.
    return 0;
  }
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {  // a new head (after 1xx answers): start over
    t->head.headers.clear();
    return len;
  }
  std::string_view content = trim_ascii(line);
  if (content.empty()) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // An interim answer also ends with a blank line: after a 100 the head stays open, and the 200
    // that follows closes it.
    if (code >= 200) t->finish_head();
    return len;
  }
  // Split at the first colon only, so a value may hold others. Repeated headers are all kept, in
  // order of arrival; a line without a colon is dropped.
  auto colon = content.find(':');
  if (colon != std::string_view::npos)
    t->head.headers.emplace_back(std::string(trim_ascii(content.substr(0, colon))),
                                 std::string(trim_ascii(content.substr(colon + 1))));
  return len;
}

size_t on_body_data(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (!t->head_done) t->finish_head();
  t->body_bytes += len;
  // Tested before the piece is kept or handed on: a body of exactly max_body_bytes passes, one
  // byte more ends the exchange. Streamed bodies obey the same limit.
  if (t->body_bytes > t->options->max_body_bytes) {
    t->too_big = true;
    return 0;
  }
  if (!t->streaming) {
    t->body.append(data, len);
    return len;
  }
  if (len == 0) return 0;
  // A refusal by the caller is a normal end, not a failure: `stopped` lets run return the head
  // although libcurl reports an error.
  if (!(*t->on_data)(std::string_view(data, len))) {
    t->stopped = true;
    return 0;
  }
  return len;
}

// The French text of a failed exchange, the one form every caller shows: what happened, and
// libcurl's own words in brackets only where no sentence of ours says it.
std::string failure_text(HttpErrorKind kind, CURLcode rc, std::string_view detail, std::size_t max_body_bytes,
                         std::uint64_t timeout_ms) {
  // The kind is looked at first because for these cases libcurl's code is too general or its words
  // are not the ones to show.
  switch (kind) {
    case HttpErrorKind::TooLarge: return "réponse de plus de " + std::to_string(max_body_bytes) + " octets";
    case HttpErrorKind::Cancelled: return "requête annulée";
    case HttpErrorKind::Timeout: {
      // Rounded to the nearest tenth of a second: 1250 ms gives 13 tenths, shown as "1,3", and
      // 30000 ms gives 300, shown as "30" without a decimal.
      const std::uint64_t tenths = (timeout_ms + 50) / 100;
      std::string seconds = std::to_string(tenths / 10);
      if (tenths % 10) seconds += "," + std::to_string(tenths % 10);
      return "délai dépassé : pas de réponse complète en " + seconds + " s";
    }
    default: break;
  }
  switch (rc) {
    case CURLE_COULDNT_CONNECT: return "serveur injoignable (connexion refusée)";
    case CURLE_COULDNT_RESOLVE_HOST: return "serveur introuvable (nom d'hôte inconnu)";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy introuvable (nom d'hôte inconnu)";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return "adresse refusée";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return "connexion sécurisée impossible (certificat ou TLS refusé)";
    case CURLE_GOT_NOTHING: return "le serveur a fermé la connexion sans répondre";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "connexion interrompue";
    case CURLE_PARTIAL_FILE: return "réponse incomplète (connexion fermée avant la fin)";
    case CURLE_WEIRD_SERVER_REPLY: return "réponse du serveur illisible";
    default: break;
  }
  std::string text = "échec de l'échange HTTP (";
  text += curl_easy_strerror(rc);
  // The detail is libcurl's error buffer; it is added only when it says more than the general text
  // for the code.
  if (!detail.empty() && detail != curl_easy_strerror(rc)) text += " : " + std::string(detail);
  return text + ")";
}

// libcurl's global setup must come before its other functions. Concurrent first callers wait here
// until it has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Names compare without regard to case; when a header is repeated, the first one received is
// returned.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// libcurl keeps this object's address as the user data of its locks, so it must not move; held by
// unique_ptr, it stays in place when the HttpClient is moved.
struct HttpClient::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by the curl_lock_data value itself.
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> locks;

  ~Impl() {
    // Runs before the members are destroyed, which matters because libcurl may take the locks
    // while it frees the share.
    if (share) curl_share_cleanup(share);
  }

  // The access kind is ignored: readers lock as exclusively as writers.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  std::expected<ResponseHead, HttpError> run(const HttpRequest& req, Transfer& t) const;
};

std::expected<HttpClient, std::string> HttpClient::create(ClientOptions options) {
  global_init();
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->share = curl_share_init();
  if (!impl->share) return std::unexpected(std::string("initialisation de libcurl impossible"));
  // The lock functions and their user data are in place before any request can use the share.
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return HttpClient(std::move(impl));
}

// A moved-from client holds no Impl: it may only be destroyed or assigned to.
HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const ClientOptions& HttpClient::options() const { return impl_->options; }

// Applies the same check as run without sending anything, so an address can be refused when it is
// entered.
std::expected<void, std::string> HttpClient::check_url(std::string_view url, bool allow_loopback_http) {
  global_init();
  CurlUrl parsed;
  return check_parsed(url, allow_loopback_http, parsed);
}

// Order matters throughout: checks, handle, options, exchange, clean-up, and only then the reading
// of the flags in `t`. An HTTP status such as 404 is a success here; errors are for exchanges that
// did not complete.
std::expected<ResponseHead, HttpError> HttpClient::Impl::run(const HttpRequest& req, Transfer& t) const {
  CurlUrl parsed;
  if (auto ok = check_parsed(req.url, options.allow_loopback_http, parsed); !ok)
    return std::unexpected(HttpError{HttpErrorKind::Refused, "Adresse refusée : " + ok.error()});
  for (const auto& h : req.headers)
    if (!valid_header(h))
      return std::unexpected(HttpError{HttpErrorKind::Refused, "En-tête refusé : " + h.first + " (nom ou valeur invalide)"});
  bool loopback = false;
  if (auto host = parsed.part(CURLUPART_HOST)) loopback = is_loopback_host(*host);

  CURL* c = curl_easy_init();
  if (!c) return std::unexpected(HttpError{HttpErrorKind::Transfer, "initialisation de libcurl impossible"});
  // The callbacks ask this handle for the status code, so it is set before the exchange starts.
  t.curl = c;
  t.options = &options;
  // libcurl writes here during the exchange, so the buffer must outlive the handle; its text is
  // read for the message after the clean-up.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_slist* list = nullptr;
  for (const auto& [k, v] : req.headers) {
    // "Name;" is libcurl's form of a header sent with an empty value ("Name:" would remove it).
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    list = curl_slist_append(list, line.c_str());
  }
  // A name with nothing after the colon removes the header: libcurl then does not announce a large
  // POST and wait for a 100 answer before sending it.
  list = curl_slist_append(list, "Expect:");

  // Hands over the very handle that was checked, so the address is not parsed a second time with a
  // possibly different reading. `parsed` must live until the exchange ends.
  curl_easy_setopt(c, CURLOPT_CURLU, parsed.h);
  curl_easy_setopt(c, CURLOPT_SHARE, share);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A 3xx answer is returned as it is; following it would request an address that check_parsed has
  // not seen.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (loopback) curl_easy_setopt(c, CURLOPT_PROXY, "");
  std::uint64_t timeout = req.timeout_ms.value_or(options.timeout_ms);
  // Capped at 2147483647 ms so that the value fits a 32-bit long. For libcurl 0 means no time
  // limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<std::uint64_t>(timeout, 0x7fffffff)));
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (req.cancel) {
    // Already cancelled: leave before any connection is opened, releasing by hand the two things
    // acquired so far.
    if (req.cancel->cancelled()) {
      curl_easy_cleanup(c);
      curl_slist_free_all(list);
      return std::unexpected(HttpError{HttpErrorKind::Cancelled, failure_text(HttpErrorKind::Cancelled, CURLE_OK, "", 0, 0)});
    }
    t.cancel = req.cancel.get();
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // libcurl calls the progress function only when this is switched off; without the line a
    // Cancel would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // An abandoned exchange must not be picked up again by the next request.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  }
  if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    const std::string& body = req.body ? *req.body : std::string();
    // The size must be set before the copy below: otherwise libcurl measures the body as a C
    // string and stops at its first zero byte. A POST without a body sends zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  // Covers an answer that ended without the callbacks closing its head; otherwise it does nothing.
  if (rc == CURLE_OK && !t.head_done) t.finish_head();
  curl_easy_cleanup(c);
  // Freed only now because libcurl uses the list, without copying it, during the exchange.
  curl_slist_free_all(list);

  if (t.stopped && !t.too_big) return t.head;
  if (rc == CURLE_OK) return t.head;

  HttpError e;
  // Tells the caller whether the failure came before or after the server's head; without a head
  // the status is 0.
  e.head_received = t.head_done;
  e.status = t.head_done ? t.head.status : 0;
  // The flag comes before the code: a callback that refuses data leaves only a write error in
  // `rc`, which would end up as Transfer.
  if (t.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
    e.kind = HttpErrorKind::TooLarge;
  } else if (rc == CURLE_ABORTED_BY_CALLBACK && t.cancel != nullptr && t.cancel->cancelled()) {
    e.kind = HttpErrorKind::Cancelled;
  } else {
    switch (rc) {
      case CURLE_OPERATION_TIMEDOUT: e.kind = HttpErrorKind::Timeout; break;
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY: e.kind = HttpErrorKind::Connect; break;
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT: e.kind = HttpErrorKind::Refused; break;
      default: e.kind = HttpErrorKind::Transfer; break;
    }
  }
  e.message = failure_text(e.kind, rc, errbuf, options.max_body_bytes, timeout);
  return std::unexpected(e);
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  Transfer t;
  auto head = impl_->run(request, t);
  if (!head) return std::unexpected(head.error());
  HttpResponse res;
  // Fills the base part of the response first, since the next line looks up Content-Type in it.
  static_cast<ResponseHead&>(res) = std::move(*head);
  res.body = decode_body(t.body, res.header("Content-Type").value_or(""));
  return res;
}

// Both callbacks run during this call and are not kept after it. on_head may be empty, but on_data
// must be callable. The bytes arrive undecoded, and a piece may end in the middle of a character.
std::expected<ResponseHead, HttpError> HttpClient::stream(const HttpRequest& request,
                                                         const std::function<void(const ResponseHead&)>& on_head,
                                                         const std::function<bool(std::string_view)>& on_data) const {
  Transfer t;
  t.streaming = true;
  t.on_head = &on_head;
  t.on_data = &on_data;
  return impl_->run(request, t);
}

// Always yields text: an unknown charset is read as UTF-8, and bytes that cannot be converted
// become U+FFFD instead of an error.
std::string decode_body(std::string_view bytes, std::string_view content_type) {
  std::string charset;
  std::string ct = lowered(content_type);
  // The header was lowered first, so the name matches in any case: text/html; charset="ISO-8859-1"
  // gives iso-8859-1 once the quotes are removed.
  if (auto p = ct.find("charset="); p != std::string::npos) {
    std::string_view v = std::string_view(ct).substr(p + 8);
    if (auto semi = v.find(';'); semi != std::string_view::npos) v = v.substr(0, semi);
    v = trim_ascii(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    charset = std::string(v);
  }
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return util::utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return util::utf8_lossy(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::string in(bytes);
  char* src = in.data();
  std::size_t left = in.size();
  std::array<char, 4096> buf{};
  // Each iconv call advances `src` and lowers `left` by what it consumed, so the loop resumes
  // where the last one stopped.
  while (left > 0) {
    char* dst = buf.data();
    std::size_t room = buf.size();
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    // Appended before the error is examined: what was converted ahead of a bad byte is kept.
    out.append(buf.data(), static_cast<std::size_t>(dst - buf.data()));
    if (r == static_cast<std::size_t>(-1)) {
      // The output buffer was full, not the input wrong: it has just been emptied into `out`, so
      // go on.
      if (errno == E2BIG) continue;
      out += "\xEF\xBF\xBD";  // U+FFFD
      // The input ends inside a character: one replacement stands for the remainder. For an
      // invalid byte, the lines below skip it alone and retry at the next.
      if (errno == EINVAL) break;
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return util::utf8_lossy(out);
}

// Keeps only the unreserved characters of a URL: "a/b é" becomes "a%2Fb%20%C3%A9", so a slash in
// the text cannot add a path level. Encode once only, as '%' itself becomes "%25".
std::string percent_encode_segment(std::string_view segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // Unsigned, so that a byte above 127 gives table positions from 0 to 15: 0xC3 splits into 12 and
  // 3, written "C3".
  for (unsigned char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace vz::net
