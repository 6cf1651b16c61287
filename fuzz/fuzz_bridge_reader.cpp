// Page bridge messages: reading any text must not crash (whatever its nesting), and a message that
// reads must be written by our writer as a text that reads back to the same request.
#include <cstdio>
#include <cstdlib>

#include "app/shell/bridge_message.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto req = vz::shell::read_bridge_message(text);
  if (!req) {
    if (req.error().id && !req.error().id->is_number()) {
      std::fprintf(stderr, "salvaged id is not a number\n");
      std::abort();
    }
    return 0;
  }
  nlohmann::json message = {{"id", req->id}, {"cmd", req->cmd}, {"args", req->args}};
  std::string once = vz::json::to_compact_text(message);
  auto back = vz::shell::read_bridge_message(once);
  if (!back) {
    std::fprintf(stderr, "written message does not read back: %s\n%s\n", back.error().text.c_str(), once.c_str());
    std::abort();
  }
  if (back->id != req->id || back->cmd != req->cmd || back->args != req->args) {
    std::fprintf(stderr, "not lossless\n%s\n", once.c_str());
    std::abort();
  }
  // The library's writer (replies of the hosts) handles every depth the reader lets through.
  (void)message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
