// libFuzzer target: the ZIP reader over arbitrary bytes. Opening, checking and unpacking every
// entry must never crash, read outside the bytes or unpack more than the declared sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/zip/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vz::zip::Limits limits{.max_entries = 64, .max_entry_bytes = 1u << 20, .max_total_bytes = 4u << 20};
  auto archive = vz::zip::Archive::open(bytes, limits);
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const auto& e = archive->entry(i);
    (void)vz::zip::safe_relative_path(e.name);
    std::uint64_t seen = 0;
    (void)archive->extract(i, [&](std::string_view chunk) -> vz::zip::Status {
      seen += chunk.size();
      return {};
    });
    if (seen > e.uncompressed_size) std::abort();
  }
  return 0;
}
