/*
 * Turns a system error code into its readable message for the library's own files.
 */
#include "app/commands/shared/internal.hpp"

#include "core/util/utf8.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vz::shared::detail {

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace vz::shared::detail
