#pragma once
// Logging (spdlog): one logger per target name, level Info and above, to standard output and, once
// init_logging() has run, to "<folder>/vi-zaravu.log" limited to 40000 bytes (rotated: one previous
// file "vi-zaravu.1.log" is kept).
//
//   vz::util::init_logging(vz::util::default_log_dir());        // at start-up (tests: a temp folder)
//   auto log = vz::util::logger("va_vodaze::ws::server");
//   log->info("WS: server listening on {}", port);              // fmt syntax, no locale
//   log->warn("Database JSON invalide ({}), creation d'une nouvelle: {}", path, err);
// Loggers are usable before init_logging (standard output only); init attaches the file to every
// existing and future logger. Line format: "[2025-09-15T08:30:00.123+02:00 info  target] message".
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace vz::util {

inline constexpr std::size_t kLogFileLimit = 40000;  // bytes per file
inline constexpr const char* kLogFileName = "vi-zaravu.log";

// $XDG_DATA_HOME/vi-zaravu/logs, or ~/.local/share/vi-zaravu/logs.
std::filesystem::path default_log_dir();

// Creates the folder if needed and adds the rotating file to every logger. Returns false (and keeps
// logging to standard output) when the file cannot be opened. Calling it again switches the folder.
bool init_logging(const std::filesystem::path& folder, bool to_stdout = true);
// Removes the file sink (tests) and flushes.
void shutdown_logging();

// The logger of a target name (created on first use).
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace vz::util
