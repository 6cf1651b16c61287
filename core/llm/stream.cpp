/*
 * Turns the bytes of a streamed answer into lines and sorts a line by its kind. LineReader::feed()
 * decodes through Utf8Stream and appends to buf_, then drain() hands the complete lines to the
 * handler, which may call parse_sse_line on them. finish() belongs after the last feed(), since it
 * flushes what both buffers still hold. Once stopped_ is set, both return without doing anything.
 */
#include "core/llm/stream.hpp"

#include "core/util/utf8.hpp"

namespace vz::llm {

SseLine parse_sse_line(std::string_view raw) {
  std::string_view line = util::trim_ws(raw);
  SseLine out;
  if (line.empty()) return out;
  if (line.front() == ':') {
    out.kind = SseKind::Comment;
    out.value = std::string(util::trim_ws(line.substr(1)));
    return out;
  }
  if (line.starts_with("data:")) {
    std::string_view rest = util::trim_ws(line.substr(5));
    if (rest == "[DONE]") {
      out.kind = SseKind::Done;
      return out;
    }
    out.kind = SseKind::Data;
    out.value = std::string(rest);
    return out;
  }
  out.kind = SseKind::Field;
  auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    out.name = "unknown";
    out.value = std::string(line);
  } else {
    out.name = std::string(util::trim_ws(line.substr(0, colon)));
    out.value = std::string(util::trim_ws(line.substr(colon + 1)));
  }
  return out;
}

LlmError map_transport_error(const net::HttpError& error, std::uint64_t timeout_ms) {
  switch (error.kind) {
    case net::HttpErrorKind::Timeout: return LlmError::timeout(timeout_ms);
    case net::HttpErrorKind::Connect: return LlmError::network("Connection failed", error.message);
    default: return LlmError::network(error.message, error.message);
  }
}

std::string Utf8Stream::feed(std::string_view bytes) {
  pending_.append(bytes);
  // Keep an unfinished character at the end for the next piece.
  std::size_t keep = 0;
  std::size_t n = pending_.size();
  // Walks back to the last lead byte; three bytes suffice, as an unfinished character has at most
  // that many. With E2 82 at the end, E2 is found at i = 2 and needs 3, so both bytes wait.
  for (std::size_t i = 1; i <= 3 && i <= n; ++i) {
    auto b = static_cast<unsigned char>(pending_[n - i]);
    if ((b & 0xC0) == 0x80) continue;
    std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b >= 0xF8) need = 1;
    if (need > i) keep = i;
    break;
  }
  std::string out = util::utf8_lossy(std::string_view(pending_).substr(0, n - keep));
  pending_.erase(0, n - keep);
  return out;
}

std::string Utf8Stream::finish() {
  std::string out = util::utf8_lossy(pending_);
  pending_.clear();
  return out;
}

LineReader::LineReader(std::size_t max_line_bytes, Handler handler)
    : max_line_(max_line_bytes), handler_(std::move(handler)) {}

bool LineReader::drain() {
  while (!stopped_) {
    std::size_t nl = buf_.find('\n', std::max(start_, scanned_));
    if (nl == std::string::npos) {
      // Remembers that this text holds no line feed, so the next call searches only the new bytes.
      scanned_ = buf_.size();
      break;
    }
    std::string_view line(buf_.data() + start_, nl - start_);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start_ = nl + 1;
    scanned_ = start_;
    if (!handler_(line)) stopped_ = true;
  }
  // Erasing waits until the loop ends because the lines handed over point into buf_. A short
  // consumed prefix stays, which avoids shifting the remainder on every call.
  if (start_ > 0 && (start_ >= buf_.size() || start_ > 64 * 1024)) {
    buf_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  if (!stopped_ && buf_.size() - start_ > max_line_) {
    error_ = "stream line longer than " + std::to_string(max_line_) + " bytes";
    stopped_ = true;
  }
  return !stopped_;
}

bool LineReader::feed(std::string_view bytes) {
  if (stopped_) return false;
  buf_ += utf8_.feed(bytes);
  return drain();
}

void LineReader::finish() {
  if (stopped_ || finished_) return;
  // The last line stays in buf_, so without this flag a second call would hand it over again.
  finished_ = true;
  buf_ += utf8_.finish();
  if (!drain()) return;
  std::string_view rest = util::trim_ws(std::string_view(buf_).substr(start_));
  if (!rest.empty()) {
    std::string last(rest);
    handler_(last);
  }
}

}  // namespace vz::llm
