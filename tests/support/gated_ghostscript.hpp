#pragma once
// A stand-in Ghostscript that holds its run until a gate opens: it notes its start (with its nice
// value) in "runs" beside its output, waits for a file "open" there, then writes the first 500
// bytes of its source as the compressed PDF.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

class GatedGhostscript {
 public:
  // `folder`: where the final PDFs go (the stand-in's gate and notes lie there).
  GatedGhostscript(const std::filesystem::path& bin, std::filesystem::path folder) : folder_(std::move(folder)) {
    program_ = bin / "gs";
    write_file(program_,
               "#!/bin/bash\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) o=\"${a#-sOutputFile=}\";; esac; done\n"
               "d=\"$(dirname \"$o\")\"\necho \"$(nice)\" >> \"$d/runs\"\n"
               "while [ ! -e \"$d/open\" ]; do sleep 0.02; done\nhead -c 500 \"${@: -1}\" > \"$o\"\n");
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  const std::filesystem::path& program() const { return program_; }
  // The nice values of the runs started so far.
  std::vector<int> runs() const {
    std::vector<int> out;
    std::error_code ec;
    if (!std::filesystem::exists(folder_ / "runs", ec)) return out;
    const std::string text = read_file(folder_ / "runs");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(std::stoi(text.substr(at, end - at)));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }
  // Waits (test::patience(10 s) at most) until `count` runs have started.
  bool wait_for_runs(std::size_t count) const {
    return eventually([&] { return runs().size() >= count; }, std::chrono::seconds(10), std::chrono::milliseconds(20));
  }
  void open() const { write_file(folder_ / "open", ""); }

 private:
  std::filesystem::path program_, folder_;
};

}  // namespace vz::test
