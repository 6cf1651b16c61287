/*
 * Carries the HTTP side of a provider call: sending, reading the reply and turning failures into
 * LlmError values. run_completion and send_whole wait for a full body, while send_streamed feeds a
 * LineReader as bytes arrive. Status 200 alone counts as success; run_completion maps other
 * statuses itself, whereas the two senders hand them to the caller. The remaining helpers mask
 * keys in error texts and prepare JSON values.
 */
#include "core/llm/exchange.hpp"

#include <charconv>
#include <cmath>

#include "core/json/writer.hpp"
#include "core/util/log.hpp"

namespace vz::llm::detail {

std::string ProviderBase::base_url() const { return cfg_.base_url.value_or(default_base_url(cfg_.kind)); }

LlmResult<std::string> ProviderBase::key_or(std::string_view missing) const {
  auto k = resolve_api_key(cfg_);
  if (!k) return std::unexpected(LlmError::make(LlmErrorKind::NotConfigured, std::string(missing)));
  return *k;
}

LlmResult<net::HttpResponse> send_whole(const net::HttpClient& client, net::HttpRequest req, std::uint64_t timeout_ms) {
  req.timeout_ms = timeout_ms;
  auto res = client.send(req);
  if (!res) return std::unexpected(map_transport_error(res.error(), timeout_ms));
  return std::move(*res);
}

LlmResult<StreamedAnswer> send_streamed(const net::HttpClient& client, net::HttpRequest req,
                                        std::uint64_t timeout_ms, std::size_t max_line_bytes,
                                        LineReader::Handler handler) {
  req.timeout_ms = timeout_ms;
  StreamedAnswer out;
  std::string raw_error_body;
  std::string content_type;
  LineReader reader(max_line_bytes, std::move(handler));
  // The head callback must run before the body one: out.status starts the choice between parsing
  // lines and collecting an error text.
  auto head = client.stream(
      req,
      [&](const net::ResponseHead& h) {
        out.status = h.status;
        content_type = h.header("Content-Type").value_or("");
        out.retry_after_secs = retry_after_secs(h);
      },
      [&](std::string_view bytes) {
        if (out.status != 200) {
          raw_error_body.append(bytes);
          return true;
        }
        // The reader's answer tells the client whether to go on, so a handler can end the stream
        // early.
        return reader.feed(bytes);
      });
  if (!head) {
    const auto& e = head.error();
    // Once a 200 head has arrived, a failure is a Streaming error rather than a transport one. The
    // reader's own error comes first, as it is more precise than the client's message about the
    // broken exchange.
    if (e.head_received && out.status == 200) {
      if (reader.error()) return std::unexpected(LlmError::make(LlmErrorKind::Streaming, *reader.error()));
      return std::unexpected(LlmError::make(LlmErrorKind::Streaming, e.message));
    }
    return std::unexpected(map_transport_error(e, timeout_ms));
  }
  if (out.status == 200) {
    // Lets the reader deal with what is left at the end of the body, unless it was stopped on
    // purpose. Its error is tested afterwards because finish can raise one too.
    if (!reader.stopped()) reader.finish();
    if (reader.error()) return std::unexpected(LlmError::make(LlmErrorKind::Streaming, *reader.error()));
  } else {
    out.error_body = net::decode_body(raw_error_body, content_type);
  }
  return out;
}

LlmResult<LlmResponse> run_completion(const net::HttpClient& client, net::HttpRequest req,
                                      const CompletionExchange& ex, const CompletionReader& read) {
  auto log = util::logger(ex.log_target);
  log->debug("{} request to {} with model {}", ex.label, req.url, ex.model);
  if (req.body) log->trace("Request body: {}", *req.body);
  req.timeout_ms = ex.timeout_ms;
  auto res = client.send(req);
  if (!res) {
    // A provider may supply its own transport mapping; without one the shared mapping applies.
    if (ex.map_transport) return std::unexpected(ex.map_transport(res.error(), ex.timeout_ms));
    return std::unexpected(map_transport_error(res.error(), ex.timeout_ms));
  }
  log->trace("Response status: {}, body length: {}", res->status, res->body.size());
  if (res->status != 200) return std::unexpected(ex.map_error(res->status, res->body, retry_after_secs(*res)));
  return read(res->body);
}

// Accepts a plain count of seconds only: "120" gives 120, while "120s" gives nothing because
// parsing stops before the end. A number too large for 64 bits gives nothing as well.
std::optional<std::uint64_t> retry_after_secs(const net::ResponseHead& head) {
  auto v = head.header("Retry-After");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;  // HTTP-date form: not used
  return n;
}

namespace {
void replace_all(std::string& s, const std::string& what) {
  // An empty search text matches at every position, so the loop would grow the string without end.
  if (what.empty()) return;
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), "***");
    // Steps over the mask just written. For key "abcd" in "x abcd y abcd" the first match is at 2,
    // the search resumes at 5 and finds the next at 8.
    pos += 3;
  }
}
}  // namespace

// Masks the key in both the message and the optional cause; with no key, or one under four bytes,
// the error is returned unchanged.
LlmError redact(LlmError e, const std::optional<std::string>& key) {
  if (!key || key->size() < 4) return e;
  replace_all(e.message, *key);
  if (e.cause) replace_all(*e.cause, *key);
  return e;
}

std::string compact(const nlohmann::ordered_json& v) { return json::to_compact_text(v); }

nlohmann::ordered_json float_json(float x) {
  // JSON has no notation for NaN or infinity, so these become null.
  if (!std::isfinite(x)) return nullptr;
  return json::f32(x);
}

LlmError parse_error(std::string reader_text) { return LlmError::make(LlmErrorKind::Parse, std::move(reader_text)); }

}  // namespace vz::llm::detail
