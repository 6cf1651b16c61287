#include "core/latex/pdf_viewer_settings.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace vz::latex {

namespace {

bool is_pdf_delimiter(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\0':
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

// Whether `text` holds the PDF name `key` (a whole name, "/Dur" is not "/Duration").
std::vector<std::size_t> name_positions(std::string_view text, std::string_view key) {
  std::vector<std::size_t> out;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after == text.size() || is_pdf_delimiter(text[after])) out.push_back(after);
  }
  return out;
}

bool text_has_viewer_settings(std::string_view text) {
  if (!name_positions(text, "/Dur").empty()) return true;
  for (std::size_t after : name_positions(text, "/PageMode")) {
    std::size_t i = after;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size() || text[i] != '/') return true;  // a mode written some other way: keep it
    std::size_t end = i + 1;
    while (end < text.size() && !is_pdf_delimiter(text[end])) ++end;
    // Outlines, thumbnails and the like are a viewer's side panel, nothing a class sees.
    if (text.substr(i, end - i) == "/FullScreen") return true;
  }
  return false;
}

// The inflated data of a Flate stream starting at `at`, at most `limit` bytes; none when it
// is no valid Flate data.
std::optional<std::string> inflate_at(std::string_view bytes, std::size_t at, std::size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 0x7fffffff));
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < limit) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
  return out;
}

}  // namespace

bool pdf_has_viewer_settings(std::string_view bytes) {
  if (text_has_viewer_settings(bytes)) return true;
  // Page and catalogue dictionaries of PDF 1.5 files sit in compressed object streams.
  constexpr std::size_t kLimit = 64u << 20;
  for (std::size_t at : name_positions(bytes, "/ObjStm")) {
    std::size_t kw = bytes.find("stream", at);
    if (kw == std::string_view::npos) break;
    std::size_t data = kw + 6;
    if (data < bytes.size() && bytes[data] == '\r') ++data;
    if (data < bytes.size() && bytes[data] == '\n') ++data;
    if (data >= bytes.size()) break;
    auto inflated = inflate_at(bytes, data, kLimit);
    if (inflated && text_has_viewer_settings(*inflated)) return true;
  }
  return false;
}

}  // namespace vz::latex
