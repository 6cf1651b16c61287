#pragma once
// The heap's policy for memory freed by the program: kept for reuse up to a few megabytes, instead of
// glibc's default of handing it back to the system at nearly every free of 64 KB or more. Handing it
// back costs a system call, a TLB flush on every processor running the program and page faults
// at the next use: a server answering 60 KB replies paid 2-4 ms for each one, more on a busy machine.
// Blocks of 4 MB and more (page images) still come from the system and go back to it when freed, and
// `malloc_trim(0)` still gives back everything unused.
//
//   vz::util::keep_freed_memory_for_reuse();   // once, before serving; later calls do nothing
namespace vz::util {

void keep_freed_memory_for_reuse();

}  // namespace vz::util
