/*
 * Rebuilds an address from the text before its query, the parameters kept and the fragment.
 */
#include "app/commands/shared/page_address.hpp"

namespace vz::shared {

std::string page_address_without_secret(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  auto hash = url.find('#', q);
  std::string_view query = url.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1);
  std::string kept;
  while (true) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    // The name must be exactly "s": "size=2" stays. Empty parts, as in "a=1&&b=2", are dropped.
    if (!part.empty() && part != "s" && !part.starts_with("s=")) {
      if (!kept.empty()) kept += '&';
      kept += part;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  std::string out(url.substr(0, q));
  // When no parameter is left the "?" goes too: "/?s=abc#x" gives "/#x".
  if (!kept.empty()) out += "?" + kept;
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

}  // namespace vz::shared
