#pragma once
// Reading back what a sandboxed child (LuaLaTeX, Ghostscript) wrote. The child runs outside input
// (templates, models, statements): it may have replaced its PDF or its log by a symbolic link to one
// of the user's files, a named pipe or a huge file. Every output the program reads, compresses or
// copies is therefore opened here: its folder through a descriptor, the name itself with O_NOFOLLOW,
// and only a regular file of bounded size is accepted.
//
//   auto pdf = vz::util::read_child_output(out_dir / "serie.pdf");
//   if (!pdf) return fail(pdf.error().text);           // French text; nothing copied
//   if (auto c = vz::util::copy_child_output(out_dir / "serie.pdf", final_pdf); !c) ...
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vz::util {

// The bound of a child's output (PDF, log): 512 MiB.
inline constexpr std::uint64_t kMaxChildOutputBytes = std::uint64_t{512} << 20;

struct ChildOutputError {
  bool missing = false;  // the file does not exist (the child wrote nothing)
  std::string text;      // French text naming the file
  std::string reason;    // why it was refused, alone ("lien symbolique", "pas un fichier ordinaire", ...)
};

// The bytes of `file`: refused when it is a link, not a regular file, or larger than `max_bytes`.
// Opening never blocks (a named pipe or a device is refused at once). Other untrusted files the
// program reads whole (a PDF named by a remote client) go through it too.
std::expected<std::string, ChildOutputError> read_child_output(const std::filesystem::path& file,
                                                               std::uint64_t max_bytes = kMaxChildOutputBytes);

// The size of `file` under the same checks (the file is opened, not only looked at).
std::expected<std::uint64_t, ChildOutputError> child_output_size(const std::filesystem::path& file,
                                                                 std::uint64_t max_bytes = kMaxChildOutputBytes);

// Copies `file` (checked as above) over `to` atomically. Error: the French text.
std::expected<void, std::string> copy_child_output(const std::filesystem::path& file, const std::filesystem::path& to,
                                                   std::uint64_t max_bytes = kMaxChildOutputBytes);

// Moves `file` (checked as above) over `to`: renamed when both lie on one file system (no copy; the
// child that wrote it has ended), else copied atomically; `to` holding a folder, a device, a pipe
// or a socket is refused (check_replaceable of core/util/atomic_file). Error: the French text.
std::expected<void, std::string> move_child_output(const std::filesystem::path& file, const std::filesystem::path& to,
                                                   std::uint64_t max_bytes = kMaxChildOutputBytes);

}  // namespace vz::util
