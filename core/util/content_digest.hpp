#pragma once
// A fast digest of a file's bytes, to tell whether the bytes read now are those read before (the
// caches of files that a sync tool may re-date without changing them). Not for anything a person
// could forge on purpose: two different texts of the same size give the same digest about once in
// 2^64 tries. The 64-bit value is xxHash's XXH3.
//
//   auto d = vz::util::content_digest(text);   // {size, hash}
//   if (d == kept.digest) ...                  // the same bytes, to that odds
#include <cstdint>
#include <string_view>

namespace vz::util {

struct ContentDigest {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const ContentDigest&) const = default;
};

ContentDigest content_digest(std::string_view bytes);

}  // namespace vz::util
