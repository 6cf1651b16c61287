#pragma once
// Reading streamed answers: server-sent-event lines (OpenAI, Anthropic) and newline-delimited JSON
// (Ollama), plus the translation of HTTP-client failures into LlmError.
//
//   vz::llm::LineReader reader(1 << 20, [&](std::string_view line) {
//     auto ev = vz::llm::parse_sse_line(line);
//     if (ev.kind == vz::llm::SseKind::Done) return false;     // stop: the rest is left unread
//     ...;  return true;                                        // continue
//   });
//   reader.feed(chunk_bytes);  ...  reader.finish();
//
// LineReader: decodes the bytes as one continuous UTF-8 text (a character split between two chunks is
// completed by the next one; invalid bytes become U+FFFD), hands every line to the handler without its
// line feed and without carriage returns before it; at finish(), the rest of the buffer, trimmed of
// white space, is handed over as a last line when it is not empty. Once the handler answers false no
// further line is handed over. A line longer than `max_line_bytes` stops the reader with error()
// "stream line longer than N bytes". Linear in the size of the stream.
//
// parse_sse_line: trims Unicode white space; nothing left: Empty; ":..." : Comment (rest trimmed);
// "data:" (lower case) then "[DONE]": Done, else Data (rest trimmed); "name: value": Field (both
// trimmed); a line without ':': Field "unknown" with the whole line.
//
// map_transport_error: time-out: Timeout with the time-out in force; server not reachable: Network
// "Connection failed" (the client's text as cause); anything else: Network with the client's text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/llm/provider.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm {

enum class SseKind { Empty, Comment, Data, Done, Field };

struct SseLine {
  SseKind kind = SseKind::Empty;
  std::string name;   // Field
  std::string value;  // Comment text, Data payload, Field value
};

SseLine parse_sse_line(std::string_view line);

LlmError map_transport_error(const net::HttpError& error, std::uint64_t timeout_ms);

// Decodes UTF-8 that arrives in pieces.
class Utf8Stream {
 public:
  std::string feed(std::string_view bytes);  // the text complete so far
  std::string finish();                      // whatever is left (U+FFFD for an unfinished character)

 private:
  std::string pending_;
};

class LineReader {
 public:
  using Handler = std::function<bool(std::string_view line)>;  // false: stop
  LineReader(std::size_t max_line_bytes, Handler handler);

  bool feed(std::string_view bytes);  // false once stopped (by the handler or an error)
  void finish();                      // end of the body
  bool stopped() const { return stopped_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool drain();
  std::size_t max_line_;
  Handler handler_;
  Utf8Stream utf8_;
  std::string buf_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
  bool stopped_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
};

}  // namespace vz::llm
