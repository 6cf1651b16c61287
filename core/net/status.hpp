#pragma once
// Standard reason phrases of HTTP status codes (the IANA registry), for messages such as
// "statut HTTP 404 Not Found".
//
//   vz::net::status_text(404)   // "404 Not Found"
//   vz::net::status_text(299)   // "299 <unknown status code>"
#include <string>
#include <string_view>

namespace vz::net {

// The phrase of a registered code, or empty for a code without one.
std::string_view reason_phrase(int status);

// The code in decimal, a space, and its phrase or "<unknown status code>".
std::string status_text(int status);

}  // namespace vz::net
