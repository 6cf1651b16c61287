#pragma once
// The program's one HTTP client (libcurl), for the outside services (chat providers and others).
//
//   auto client = vz::net::HttpClient::create({.timeout_ms = 60000});
//   if (!client) return fail(client.error());                 // libcurl could not be set up
//   vz::net::HttpRequest req{.method = "POST", .url = base + "/chat/completions"};
//   req.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
//   req.body = body_text;
//   auto res = client->send(req);                              // whole body, bounded
//   if (!res) return map(res.error());                         // HttpError: kind + French text
//   if (res->status != 200) ...;  use res->body (UTF-8 text)
//
//   // Streamed answers: the body is handed over chunk by chunk as it arrives.
//   auto head = client->stream(req, [](const vz::net::ResponseHead& h) { ... },
//                              [](std::string_view bytes) { return true; /* false: stop reading */ });
//
// Exact behaviour:
// - Addresses: "https://" only. "http://" is refused unless ClientOptions::allow_loopback_http is set AND
//   the host is a loopback address literal or "localhost" (127.0.0.0/8, [::1]): the local Ollama server
//   and the tests' stand-in servers. A refused address fails with HttpErrorKind::Refused before anything
//   is sent. Any user name, password, query or fragment is the caller's business (keys travel in headers).
// - TLS: peer certificate and host name are always verified (there is no option to turn that off).
// - Redirects are never followed: a 3xx answer comes back as an ordinary status (a key header must never
//   reach another host). Loopback addresses never go through a proxy.
// - Time-outs: every request runs under a total time-out, HttpRequest::timeout_ms when given, else
//   ClientOptions::timeout_ms (0 = none); the time-out covers connecting, the head and the whole body.
// - Sizes: a body (whole or streamed) larger than ClientOptions::max_body_bytes fails with
//   HttpErrorKind::TooLarge; a head larger than kMaxHeadBytes fails the same way.
// - Bodies: send() decodes the body to UTF-8 by the charset its Content-Type names (UTF-8 when it names
//   none or one this machine does not know); invalid bytes become U+FFFD. stream() hands over raw bytes.
// - Cancel: a request given a Cancel ends within about a second of Cancel::cancel() (from any thread),
//   before or while its answer arrives, with HttpErrorKind::Cancelled; its connection is closed, never
//   reused, so the service sees the request abandoned.
// - A status other than 2xx is no failure of the client: it is in the response.
// - Error texts are French, made in one place for every caller (the teacher reads them inside the
//   callers' own texts): "réponse de plus de 16777216 octets", "délai dépassé : pas de réponse complète
//   en 60 s", "serveur injoignable (connexion refusée)", "requête annulée", ...; libcurl's own words
//   appear in brackets only for a failure no sentence names. They name the host at most and never
//   hold header values.
// Thread safety: one HttpClient may be used from several threads at once (connections are shared and
// reused through a libcurl share handle). Calls block the calling thread until the answer is complete.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::net {

inline constexpr std::size_t kDefaultMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxHeadBytes = 256 * 1024;

struct ClientOptions {
  std::uint64_t timeout_ms = 60000;           // total time-out of each request (0: none)
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  bool allow_loopback_http = false;           // see "Addresses" above
  std::string user_agent = "vi-zaravu";
};

using Header = std::pair<std::string, std::string>;

// The stop switch of one request (or of several: every request given it ends once it is set).
class Cancel {
 public:
  void cancel() { set_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return set_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> set_{false};
};

struct HttpRequest {
  std::string method = "GET";                 // "GET" or "POST"
  std::string url;
  std::vector<Header> headers;                // sent in this order
  std::optional<std::string> body;            // POST body (sent as given)
  std::optional<std::uint64_t> timeout_ms;    // replaces the client's time-out for this request
  std::shared_ptr<const Cancel> cancel;       // ends the request once set (see "Cancel")

  static HttpRequest get(std::string url, std::vector<Header> headers = {}) {
    HttpRequest r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
  }
  static HttpRequest post(std::string url, std::vector<Header> headers, std::string body) {
    HttpRequest r = get(std::move(url), std::move(headers));
    r.method = "POST";
    r.body = std::move(body);
    return r;
  }
};

struct ResponseHead {
  int status = 0;
  std::vector<Header> headers;                // names as the server wrote them
  // Value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse : ResponseHead {
  std::string body;                           // decoded to UTF-8 (send) / empty (stream)
};

enum class HttpErrorKind {
  Timeout,      // the total time-out elapsed
  Connect,      // the server could not be reached (refused, no route, name not resolved)
  Refused,      // the address was refused by the client's rules (scheme, host), nothing sent
  TooLarge,     // head or body over the limit
  Transfer,     // any other failure (TLS, broken connection, malformed answer)
  Cancelled,    // the request's Cancel was set
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transfer;
  std::string message;                        // French text (see "Error texts"), no secrets
  bool head_received = false;                 // the failure came after the answer's head
  int status = 0;                             // status of the head when head_received
};

class HttpClient {
 public:
  // Builds a client (libcurl share handle). Fails only when libcurl cannot be initialised.
  static std::expected<HttpClient, std::string> create(ClientOptions options);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  const ClientOptions& options() const;

  // Sends the request and reads the whole answer (bounded, decoded).
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  // Sends the request; `on_head` is called once with the final head, then `on_data` with each body
  // chunk as it arrives. `on_data` answering false ends the exchange at once: that is a success.
  // Returns the head; a failure after the head has HttpError::head_received set.
  std::expected<ResponseHead, HttpError> stream(const HttpRequest& request,
                                                const std::function<void(const ResponseHead&)>& on_head,
                                                const std::function<bool(std::string_view)>& on_data) const;

  // Whether `url` may be requested under these options (see "Addresses"); the error text otherwise.
  static std::expected<void, std::string> check_url(std::string_view url, bool allow_loopback_http);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One path segment of a URL: every byte but the unreserved ones (letters, digits, "-._~") written as
// %XX, so that a name such as "../x" or "a/b?c" stays one segment of the path it is put in.
std::string percent_encode_segment(std::string_view segment);

// Decodes a body to UTF-8 by the charset of a Content-Type value ("text/plain; charset=ISO-8859-1").
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace vz::net
