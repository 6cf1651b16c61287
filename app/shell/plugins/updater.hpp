#pragma once
// The self-updater: a JSON feed {version, notes, pub_date, url, signature}; the package it
// names is downloaded, its minisign signature verified, and only then written (atomically)
// to the staging folder.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vz::shell {

struct UpdaterOptions {
  std::string feed_url;         // https only (see allow_loopback_http)
  std::string public_key;       // minisign public key (base64, or base64 of the key file)
  std::string current_version;
  std::filesystem::path staging_dir;
  bool allow_loopback_http = false;  // tests: plain http to 127.0.0.1 only
  std::size_t max_feed_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t{512} << 20;
  long timeout_seconds = 600;
  bool enabled() const { return !feed_url.empty() && !public_key.empty(); }
};

struct UpdateInfo {
  std::string version, notes, date, url, signature;
};

// Called while downloading: bytes so far, announced length (0 when unknown).
using ProgressFn = std::function<void(std::size_t downloaded, std::size_t total)>;

// A newer version than the running one, or nothing (updates disabled, or up to date).
std::expected<std::optional<UpdateInfo>, std::string> check_update(const UpdaterOptions& options);

// Downloads the package, verifies it and writes it to the staging folder; the written path.
std::expected<std::filesystem::path, std::string> download_and_install(const UpdaterOptions& options,
                                                                        const UpdateInfo& update,
                                                                        const ProgressFn& progress = {});

// -1, 0, 1 as a is older, the same, newer than b ("1.2.10" > "1.2.9"; a leading "v" ignored).
int compare_versions(const std::string& a, const std::string& b);

}  // namespace vz::shell
