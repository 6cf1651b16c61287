#pragma once
// A stand-in Ghostscript that holds each PDF until a gate opens: it notes the PDF's start (with its
// nice value) in "runs" beside its output, waits for a file "open" there, then writes the first 500
// bytes of its source as the compressed PDF. Run once per PDF (its arguments name the source and the
// output) or long-lived (its input gives one order per PDF, with hexadecimal names, answered with
// the order's word), as GhostscriptSession runs it.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

// The text of a stand-in Ghostscript (a bash script) that runs `each_pdf` for every PDF, with $in
// its source and $out its output: once when its arguments name them (compress_pdf), or for each
// order of its input (hexadecimal names), answered with the order's word once `each_pdf` has ended
// (GhostscriptSession). `at_start` runs first, once per process.
inline std::string ghostscript_stand_in(const std::string& each_pdf, const std::string& at_start = "") {
  return "#!/bin/bash\n" + at_start + "\n"
         "each() {\n" + each_pdf + "\n}\n"
         "unhex() { printf \"$(sed 's/../\\\\x&/g' <<< \"$1\")\"; }\n"
         "if [ \"${@: -1}\" != '(%stdin) (r) file cvx exec' ]; then\n"
         "  for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
         "  in=\"${@: -1}\"; out=\"${out//%%/%}\"; each; exit\nfi\n"
         "re='OutputFile <([0-9a-f]*)> >> setpagedevice <([0-9a-f]*)> run .*\\(([0-9a-f]+) done\\)'\n"
         "while IFS= read -r line; do\n"
         "  [[ $line =~ $re ]] || continue\n"
         "  out=\"$(unhex \"${BASH_REMATCH[1]}\")\"; out=\"${out//%%/%}\"; in=\"$(unhex \"${BASH_REMATCH[2]}\")\"\n"
         "  each; echo \"${BASH_REMATCH[3]} done\"\n"
         "done\n";
}

// `size` bytes that begin as a PDF does ("%PDF-"), then `fill`: what the stand-ins compress (their
// first 500 bytes are pdf_like(fill, 500)).
inline std::string pdf_like(char fill, std::size_t size) { return "%PDF-" + std::string(size - 5, fill); }

class GatedGhostscript {
 public:
  // `folder`: where the final PDFs go (the stand-in's gate and notes lie there).
  GatedGhostscript(const std::filesystem::path& bin, std::filesystem::path folder) : folder_(std::move(folder)) {
    program_ = bin / "gs";
    write_file(program_, ghostscript_stand_in("d=\"$(dirname \"$out\")\"\necho \"$(nice)\" >> \"$d/runs\"\n"
                                              "while [ ! -e \"$d/open\" ]; do sleep 0.02; done\n"
                                              "head -c 500 \"$in\" > \"$out\""));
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
