/*
 * Turns the text of incoming frames into typed values and builds the JSON text of outgoing ones,
 * then compares access tokens. A frame is parsed once into a document, from which either a relay
 * answer is picked member by member or a request is read through a strict record. Failures come
 * back as a string in the same variant, so the caller tells the outcomes apart by type. The
 * functions share no mutable state.
 */
#include "app/ws/protocol.hpp"

#include "core/json/reader.hpp"
#include "core/json/record.hpp"

#include <openssl/crypto.h>

#include <array>

namespace vz::ws {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// Invalid UTF-8 in a string is written as U+FFFD; with the library's default handler, dump would
// throw instead.
constexpr auto kDumpErrors = json::error_handler_t::replace;

std::string dump(const json& v) { return v.dump(-1, ' ', false, kDumpErrors); }
std::string dump(const ordered_json& v) { return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

vz::json::Result read_request(const vz::json::Node& in, WsRequest& out) {
  vz::json::Record r(in, "struct WsRequest");
  r.required("id", out.id);
  r.required("cmd", out.cmd);
  r.custom(
      "args",
      [&out](const vz::json::Node& n) {
        out.args = vz::json::to_generic(n.value());
        return vz::json::Result{};
      },
      vz::json::Presence::Required);
  r.required("token", out.token);
  return r.finish();
}

// The last member named `key` of an object (a repeated key: the later one counts).
const ordered_json* last_member(const ordered_json& obj, std::string_view key) {
  // Stays null when the key is absent. The result points into `obj`, so it is valid only as long
  // as the document is.
  const ordered_json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (it.key() == key) found = &it.value();
  return found;
}

}  // namespace

Incoming read_incoming(std::string_view text) {
  auto doc = vz::json::parse_document(text);
  if (!doc) return std::string(doc.error());
  const ordered_json& root = doc->root();
  if (root.is_object()) {
    const ordered_json* type = last_member(root, "type");
    // Only this exact string selects the lenient path: there, a missing or wrongly typed member
    // keeps its default, such as the id "unknown". Any other root, even one that is not an object,
    // goes on to the request reader, which supplies the error text.
    if (type && type->is_string() && type->get_ref<const std::string&>() == "ui_response") {
      UiResponse r;
      if (auto* id = last_member(root, "id"); id && id->is_string()) r.id = id->get<std::string>();
      if (auto* data = last_member(root, "data")) r.data = vz::json::to_generic(*data);
      if (auto* err = last_member(root, "error"); err && err->is_string()) r.error = err->get<std::string>();
      if (auto* tok = last_member(root, "token"); tok && tok->is_string()) r.token = tok->get<std::string>();
      return r;
    }
  }
  WsRequest req;
  auto res = read_request(vz::json::Node(*doc), req);
  if (!res) return std::string(res.error());
  return req;
}

std::string ok_reply(std::string_view id, const json& data) {
  ordered_json r = ordered_json::object();
  r["id"] = std::string(id);
  r["status"] = "ok";
  // Inside `data` the keys come out sorted, since plain json does not keep insertion order; only
  // the outer members follow the order written here.
  r["data"] = ordered_json(data);
  return dump(r);
}

std::string error_reply(std::string_view id, std::string_view error) {
  ordered_json r = ordered_json::object();
  r["id"] = std::string(id);
  r["status"] = "error";
  r["error"] = std::string(error);
  return dump(r);
}

std::string ui_request_text(std::string_view relay_id, std::string_view ui_cmd, const json& args) {
  json m = json::object();
  m["args"] = args;
  m["cmd"] = std::string(ui_cmd);
  m["id"] = std::string(relay_id);
  m["type"] = "ui_request";
  return dump(m);
}

namespace {
// Length in bytes of a White_Space character encoded at the start (or end) of s, or 0.
constexpr std::array<char32_t, 25> kWhite = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                             0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                             0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                             0x2029, 0x202F, 0x205F, 0x3000};
bool is_white(char32_t c) {
  for (char32_t w : kWhite)
    if (w == c) return true;
  return false;
}
// Decodes the UTF-8 sequence of n bytes at p (no validation beyond the lead byte).
char32_t decode(const unsigned char* p, std::size_t n) {
  // Example: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  if (n == 1) return p[0];
  if (n == 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  if (n == 3) return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  return 0xFFFFFFFF;
}
std::size_t lead_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  // Also the answer for a stray continuation byte. Callers stop trimming at 4, as every character
  // in the table fits in three bytes.
  return 4;
}
}  // namespace

std::string_view trim_white_space(std::string_view s) {
  auto bytes = [&](std::size_t i) { return reinterpret_cast<const unsigned char*>(s.data()) + i; };
  while (!s.empty()) {
    std::size_t n = lead_length(*bytes(0));
    // The size test comes first so that a sequence cut short at the end is never decoded past the
    // view.
    if (n > s.size() || n == 4 || !is_white(decode(bytes(0), n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Walk back over continuation bytes to the lead byte of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (*bytes(start) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t n = s.size() - start;
    // The lead byte must announce exactly the bytes walked over: "a" followed by a lone 0x80 gives
    // n = 2 against a length of 1, and trimming stops.
    if (lead_length(*bytes(start)) != n || n == 4 || !is_white(decode(bytes(start), n))) break;
    s.remove_suffix(n);
  }
  return s;
}

bool token_matches(std::string_view given, std::string_view expected) {
  given = trim_white_space(given);
  expected = trim_white_space(expected);
  // Equal sizes are required before the comparison, which reads the same count from both sides. A
  // blank expected token matches nothing, not even a blank one.
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace vz::ws
