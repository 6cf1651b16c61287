// vz-generate <source folder>: writes the files the program's rows give (app/generate/page_tables.hpp)
// into the source tree, each one only when its text differs, and names each file it wrote.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/generate/page_tables.hpp"
#include "core/util/atomic_file.hpp"

namespace {

std::string read(const std::filesystem::path& p) {
  // Binary mode keeps line ends as they are, so the comparison in main is byte for byte. A file
  // that cannot be opened reads as empty text, which is why main checks its two inputs first.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vz-generate <source folder>\n");
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const auto base = source / "resources/templates/modele_ZR.tex";
  if (!std::filesystem::is_regular_file(base)) {
    std::fprintf(stderr, "vz-generate: %s is missing\n", base.c_str());
    return 1;
  }
  const auto colours = source / "resources/texmf/lumidexZR.sty";
  if (!std::filesystem::is_regular_file(colours)) {
    std::fprintf(stderr, "vz-generate: %s is missing\n", colours.c_str());
    return 1;
  }
  // All texts are built in memory before the first write, so a failure here leaves the source tree
  // untouched.
  auto files = vz::generate::generated_files(read(base), read(colours));
  if (!files) {
    std::fprintf(stderr, "vz-generate: %s\n", files.error().c_str());
    return 1;
  }
  for (const auto& f : *files) {
    const auto path = source / f.path;
    // Skipping equal files keeps their modification times, so nothing that depends on them looks
    // out of date.
    if (std::filesystem::is_regular_file(path) && read(path) == f.text) continue;
    std::error_code ec;
    // The error code is not examined; a folder that could not be made shows up as a failed write
    // below.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (auto w = vz::util::write_file_atomic(path, f.text); !w) {
      std::fprintf(stderr, "vz-generate: %s\n", w.error().c_str());
      return 1;
    }
    std::printf("vz-generate: wrote %s\n", f.path.c_str());
  }
  return 0;
}
