/*
 * Answers what a host asks before it serves a file: which embedded bytes stand behind a URL, with
 * which type, encoding, cache rule and security policy, and whether a file on disk may go out as a
 * preview. find_embedded() matches the path against the built-in table and labels the result
 * through mime_type_for(), which also decides, by way of is_preview_file_name(), what
 * resolve_preview_path() lets out. The functions keep no changing state, so they can be called in
 * any order.
 */
#include "app/shell/assets.hpp"

#include "app/shell/embedded.hpp"

#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace vz::shell {

namespace {

// Cuts at "?" or "#", whichever comes first: "/assets/a.js?v=1" gives "/assets/a.js". The result
// is a view into the argument and must not outlive its text.
std::string_view strip_query(std::string_view p) {
  auto q = p.find_first_of("?#");
  return q == std::string_view::npos ? p : p.substr(0, q);
}

}  // namespace

std::optional<Asset> find_embedded(std::string_view url_path, bool gzip) {
  std::string_view p = strip_query(url_path);
  std::string path = (p.empty() || p == "/") ? "/index.html" : std::string(p);
  // The comparison below is exact and does no percent-decoding, so "index.html" has to become
  // "/index.html" before it can match.
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (path.find("..") != std::string::npos) return std::nullopt;
  for (std::size_t i = 0; i < embedded::kFileCount; ++i) {
    const auto& f = embedded::kFiles[i];
    if (path != f.path) continue;
    Asset a;
    a.mime = mime_type_for(path);
    if (gzip && f.gzip) {
      a.content.assign(reinterpret_cast<const char*>(f.gzip), f.gzip_size);
      a.encoding = "gzip";
      return a;
    }
    // ZSTD_decompress() writes into the memory it is given and never grows it, hence the resize to
    // the recorded size. An error or a shorter result counts as a missing file rather than going
    // out cut short.
    a.content.resize(f.original_size);
    std::size_t n = ZSTD_decompress(a.content.data(), a.content.size(), f.data, f.size);
    if (ZSTD_isError(n) || n != f.original_size) return std::nullopt;
    return a;
  }
  return std::nullopt;
}

// Entries are read from left to right, and the first one named gzip or * decides alone. "br,
// gzip;q=0.5" skips br, then meets a weight other than zero: true. "gzip;q=0, *" stops at its
// first entry: false.
bool accepts_gzip(std::string_view header) {
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view part = header.substr(0, comma);
    header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
    auto semi = part.find(';');
    std::string_view name = part.substr(0, semi);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != "gzip" && lower != "*") continue;
    if (semi == std::string_view::npos) return true;
    std::string params(part.substr(semi + 1));
    std::erase_if(params, [](char c) { return c == ' ' || c == '\t'; });
    // q=0, q=0.0, q=0.00...: refused.
    if (params.rfind("q=0", 0) == 0 && params.find_first_not_of("0.", 2) == std::string::npos) return false;
    return true;
  }
  return false;
}

std::string embedded_cache_control(std::string_view url_path) {
  std::string_view p = strip_query(url_path);
  return p.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache";
}

std::vector<std::string> embedded_paths() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < embedded::kFileCount; ++i) out.emplace_back(embedded::kFiles[i].path);
  return out;
}

// Only the text after the last dot counts, in lower case: "Plan.PDF" gives "pdf", while "a.tar.gz"
// gives "gz", which the table lacks, so the fallback type is returned.
std::string mime_type_for(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json"},
      {"map", "application/json"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
      {"ico", "image/x-icon"}, {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"otf", "font/otf"}, {"wasm", "application/wasm"}, {"txt", "text/plain; charset=utf-8"},
      {"pdf", "application/pdf"}, {"tex", "text/plain; charset=utf-8"}, {"sty", "text/plain; charset=utf-8"},
  };
  for (const auto& [e, m] : table)
    if (ext == e) return m;
  return "application/octet-stream";
}

// The socket origin is added to connect-src alone. Inline styles pass but inline scripts do not,
// and blob: and data: are open to images and frames only.
std::string content_security_policy(std::string_view own_origin, std::string_view socket_origin) {
  std::string self = "'self' " + std::string(own_origin);
  std::string connect = self;
  if (!socket_origin.empty()) connect += " " + std::string(socket_origin);
  return "default-src " + self + "; script-src " + self + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " blob: data:; frame-src " + self +
         " blob: data:; connect-src " + connect + "; object-src 'none'; base-uri 'self'";
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be there: "%4" is refused since 0 + 2 >= 2, while "%41" passes and gives
      // 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      int h = hexval(text[i + 1]), l = hexval(text[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The first part whose name equals `key` wins, and names are compared undecoded. A key without "="
// gives an empty string; nothing is returned for an absent key and for a malformed escape alike.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    auto eq = part.find('=');
    std::string_view k = part.substr(0, eq);
    if (k == key) return percent_decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool is_preview_file_name(std::string_view file_name) {
  auto mime = mime_type_for(file_name);
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/gif" || mime == "image/webp" ||
         mime == "application/pdf";
}

std::expected<std::filesystem::path, std::string> resolve_preview_path(
    std::string_view encoded_path, const std::vector<std::filesystem::path>& roots) {
  auto decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty()) return std::unexpected("bad path");
  if (decoded->find('\0') != std::string::npos) return std::unexpected("bad path");
  std::filesystem::path p(*decoded);
  if (!p.is_absolute()) return std::unexpected("path must be absolute");
  std::error_code ec;
  // canonical() fails on a missing file and resolves links and "..", so the checks below judge
  // where the file really lies. Callers must open the returned path, not the one they sent.
  auto canon = std::filesystem::canonical(p, ec);
  if (ec) return std::unexpected("not found");
  if (!std::filesystem::is_regular_file(canon, ec)) return std::unexpected("not a file");
  bool under_root = false;
  for (const auto& r : roots) {
    // A root that cannot be resolved is skipped. The comparison goes by whole components: under
    // root /w, /w/a/p.png gives a/p.png, but /w2/p.png gives ../w2/p.png and does not match.
    auto cr = std::filesystem::weakly_canonical(r, ec);
    if (ec || cr.empty()) continue;
    auto rel = canon.lexically_relative(cr);
    if (rel.empty() || *rel.begin() == ".." || !rel.is_relative()) continue;
    // Ends the search at once, so that no later root can let the file in.
    if (*rel.begin() == "remote") return std::unexpected("outside the allowed folders");
    under_root = true;
    break;
  }
  if (!under_root) return std::unexpected("outside the allowed folders");
  // The remote control's token folder (".zrgen/remote") is never served, whatever the roots.
  for (auto it = canon.begin(); it != canon.end(); ++it) {
    auto next = std::next(it);
    if (*it == ".zrgen" && next != canon.end() && *next == "remote") return std::unexpected("outside the allowed folders");
  }
  if (!is_preview_file_name(canon.filename().string())) return std::unexpected("not a preview file");
  return canon;
}

}  // namespace vz::shell
