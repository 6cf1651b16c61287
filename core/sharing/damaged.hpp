#pragma once
// Before a publication file that could not be read is replaced, its bytes are kept beside it as
// "<name>.damaged" (replacing an older copy) and a warning is logged; the teacher's values stay
// recoverable. A failure to keep the copy is logged too and does not stop the caller.
#include <filesystem>
#include <string_view>

namespace vz::sharing {

void keep_damaged_copy(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vz::sharing
