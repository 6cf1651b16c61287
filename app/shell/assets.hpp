#pragma once
// The embedded front-end files as the hosts serve them: decompressed content, MIME type,
// the content security policy, and the preview files of the asset route.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::shell {

struct Asset {
  std::string content;
  std::string mime;
  std::string encoding;  // "gzip" when `content` is the file's gzip form, else empty
};

// The embedded file at `url_path` ("/" and "" mean "/index.html"; a query is ignored).
// Nothing for an unknown path or one holding "..". With `gzip`, the file's gzip form (made at
// build time) when it has one.
std::optional<Asset> find_embedded(std::string_view url_path, bool gzip = false);
// Whether an Accept-Encoding header value takes gzip (a "q=0" refuses it).
bool accepts_gzip(std::string_view accept_encoding);
// The Cache-Control value of an embedded file: the build's hashed files (under /assets/) never
// change under their name: "public, max-age=31536000, immutable"; every other one (index.html
// first) is checked again at each load: "no-cache".
std::string embedded_cache_control(std::string_view url_path);
// Every embedded path (tests, diagnostics).
std::vector<std::string> embedded_paths();

// MIME type from the file name's extension ("application/octet-stream" when unknown).
std::string mime_type_for(std::string_view file_name);

// The content security policy of the page. `own_origin` is the origin the files come from
// ("vizaravu://app", "http://127.0.0.1:4321"); `socket_origin`, when not empty, the one
// WebSocket origin the page may reach (the browser host's bridge).
std::string content_security_policy(std::string_view own_origin, std::string_view socket_origin = {});

// The preview route: `/asset?path=<percent-encoded absolute path>`. The file is served only
// when its canonical path (symbolic links resolved) lies under one of the canonical `roots`, is a
// page image or a PDF (is_preview_file_name) and lies neither in a `.zrgen/remote` folder nor in
// the `remote` folder of a root (the remote control's token). Nothing else is served: no page of
// the workspace can be opened as a same-origin document.
// Errors are short English texts for the HTTP answer.
// Page images (PNG, JPEG, GIF, WebP) and PDF documents, by extension (SVG is not: it can hold script).
bool is_preview_file_name(std::string_view file_name);

std::expected<std::filesystem::path, std::string> resolve_preview_path(
    std::string_view encoded_path, const std::vector<std::filesystem::path>& roots);

// Decodes %XX and "+" of a query value; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);
// The value of `key` in a query string ("a=1&b=2"), decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace vz::shell
