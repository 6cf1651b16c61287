#pragma once
// The records of the month files, kept in memory between calls while the file stays the same.
//
//   auto db = vz::models::month_file_records(path);     // null: missing, not a regular file, unreadable or malformed
//   auto all = vz::models::month_files_records(paths);  // the same for many files, in their order
//   vz::models::forget_month_file(path);                 // by our writers, once the file is replaced
//
// Each call looks at the file itself (size, modification time in nanoseconds, inode, device): a file
// changed by anyone (another instance of the program, a sync tool, an editor) is read again at the
// next call. A file whose modification time is less than two seconds old is never kept, so a change
// that leaves size and time as they were (a rewrite within the file system's clock tick) cannot be
// missed; nor is a file whose identity changed while it was read. Safe from any thread.
//
// month_files_records answers what month_file_records answers for each file; the files to read are
// read and parsed on a few threads at once (a view over three school years meets over a hundred
// files, each a few hundred kilobytes).
#include <filesystem>
#include <memory>
#include <vector>

#include "core/models/monthly_database.hpp"

namespace vz::models {

std::shared_ptr<const MonthlyDatabase> month_file_records(const std::filesystem::path& file);
std::vector<std::shared_ptr<const MonthlyDatabase>> month_files_records(const std::vector<std::filesystem::path>& files);
void forget_month_file(const std::filesystem::path& file);

}  // namespace vz::models
