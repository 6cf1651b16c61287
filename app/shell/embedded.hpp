#pragma once
// The table of front-end files compressed into the program (generated at build time).
#include <cstddef>

namespace vz::shell::embedded {

struct File {
  const char* path;            // "/index.html", "/assets/index-1a2b.js", ...
  const unsigned char* data;   // zstd frame
  std::size_t size;            // compressed size
  std::size_t original_size;   // size once decompressed
  const unsigned char* gzip;   // the gzip form, nullptr when it would not be smaller
  std::size_t gzip_size;
};

extern const File kFiles[];
extern const std::size_t kFileCount;
// True when ui/dist was missing at build time and the fallback page was embedded.
extern const bool kFallback;

}  // namespace vz::shell::embedded
