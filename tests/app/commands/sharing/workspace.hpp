#pragma once
// A temporary workspace for the publication commands: a root with its config folder, a generated
// base folder and a "synchronised" publish folder, and a SharingCache on that root.
#include <filesystem>
#include <string>

#include "app/commands/sharing/sharing.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

struct SharingWorkspace {
  TempDir dir;
  std::filesystem::path root = dir.path();
  std::filesystem::path publish = dir.path() / "Drive" / "ZR";
  std::string config = (dir.path() / "config").string();
  std::string base = (dir.path() / "generated").string();
  shared::SharingCache cache{[this] { return root; }};

  SharingWorkspace() { std::filesystem::create_directories(publish); }

  // Sharing on, into the publish folder, compression as asked.
  void enable(bool compress = false, std::string mode = "manual") {
    sharing::SharingSettings s;
    s.zr_sharing_enabled = true;
    s.zr_sharing_publish_dir = publish.string();
    s.zr_sharing_compress = compress;
    s.zr_sharing_mode = std::move(mode);
    auto r = sharing_commands::save_sharing_settings(config, s);
    if (!r) throw std::runtime_error(r.error());
  }
  // A compiled PDF below <base>/<level>/pdf/<YYYY>/<MM>/.
  std::filesystem::path pdf(const std::string& level, const std::string& ym, const std::string& name,
                            const std::string& content = "%PDF-1.4 test") {
    auto p = std::filesystem::path(base) / level / "pdf" / ym / name;
    write_file(p, content);
    return p;
  }
  std::string file(const std::string& name) const { return read_file(root / name); }
};

}  // namespace vz::test
