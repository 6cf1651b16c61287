// The digest is xxHash's 64-bit XXH3 over the bytes.
#include "core/util/content_digest.hpp"

#include <xxhash.h>

namespace vz::util {

ContentDigest content_digest(std::string_view bytes) { return {bytes.size(), XXH3_64bits(bytes.data(), bytes.size())}; }

}  // namespace vz::util
