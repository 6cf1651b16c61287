// Installing the official bank: download, digest, unpacking, folder swap, revision marker.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <cstring>
#include <system_error>

#include "app/commands/feedback/feedback.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/net/status.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/uuid.hpp"
#include "core/util/file_status.hpp"

namespace vz::feedback {
namespace {

constexpr std::string_view kBackupPrefix = "inputs.backup-";
constexpr std::string_view kIncomingPrefix = "inputs.incoming-";
constexpr std::string_view kDownloadPrefix = ".inputs.download-";

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Makes the renames in `folder` durable before anything relies on them.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// One output file, written as the entry's content streams in.
class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  zip::Status write(std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(sys_error(errno));
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  zip::Status close() {
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return std::unexpected(sys_error(errno));
    return {};
  }

 private:
  int fd_;
};

// Leftovers of an interrupted installation in `root`: a backup whose swap never finished is put
// back when `inputs` is missing; temporary folders and the backups of finished swaps are removed.
// The caller holds the installation lock.
void recover_bank_folders(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> backups, incoming;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kBackupPrefix)) backups.push_back(it->path());
    if (name.starts_with(kIncomingPrefix)) incoming.push_back(it->path());
    // The archive of a download cut short.
    if (name.starts_with(kDownloadPrefix)) incoming.push_back(it->path());
  }
  if (ec) return;
  fs::path bank = root / "inputs";
  // Missing, or an empty folder that the start-up scaffolding made meanwhile (a rename replaces an
  // empty folder).
  if ((!util::entry_exists(bank) || (fs::is_directory(bank, ec) && !dir_has_entries(bank))) && !backups.empty()) {
    // The newest backup holds the bank that was in place when the swap was interrupted.
    std::sort(backups.begin(), backups.end(), [](const fs::path& a, const fs::path& b) {
      std::error_code e1, e2;
      return fs::last_write_time(a, e1) < fs::last_write_time(b, e2);
    });
    fs::rename(backups.back(), bank, ec);
    if (!ec) {
      backups.pop_back();
      sync_folder(root);
    }
  }
  if (!dir_has_entries(bank)) return;  // keep every backup while no bank is in place
  for (const auto& p : backups) remove_tree(p);
  for (const auto& p : incoming) remove_tree(p);
}

// The lock of one workspace's installation, shared by the command, the WebSocket method and other
// instances of the program.
util::PathLock install_lock(const fs::path& root) { return util::lock_path(root / "inputs"); }

std::string mebibytes(std::uint64_t n) { return json::number_text(n >> 20) + " Mio"; }

// The archive, streamed to a temporary file of the workspace (never held in memory) and mapped
// read-only for the digest and the unpacking; the file goes with the object.
class Download {
 public:
  Download() = default;
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
  ~Download() {
    if (map_) ::munmap(map_, size_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  std::string_view bytes() const { return {static_cast<const char*>(map_), size_}; }

  static Result<std::unique_ptr<Download>> fetch(const MakerService& maker, const std::string& url, const fs::path& root) {
    auto d = std::make_unique<Download>();
    d->path_ = root / (std::string(kDownloadPrefix) + util::uuid_v4_simple());
    int fd = ::open(d->path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      d->path_.clear();
      return std::unexpected("Téléchargement de l'archive: fichier temporaire impossible (" + sys_error(errno) + ")");
    }
    OutputFile file(fd);
    // The download stops at the installation's cap: nothing larger is ever written to the workspace.
    const std::uint64_t cap = installed_bank_cap(maker.archive_limits);
    auto client = maker_client(maker, maker.archive_timeout_ms, static_cast<std::size_t>(cap));
    if (!client) return std::unexpected("Client HTTP: " + client.error());
    int status = 0;
    std::optional<std::string> write_error;
    auto head = client->stream(
        net::HttpRequest::get(url), [&status](const net::ResponseHead& h) { status = h.status; },
        [&](std::string_view bytes) {
          if (status < 200 || status > 299) return false;  // the body of a refusal is not read
          if (auto w = file.write(bytes); !w) {
            write_error = w.error();
            return false;
          }
          return true;
        });
    if (!head && head.error().kind == net::HttpErrorKind::TooLarge)
      return std::unexpected("L'archive de la banque officielle dépasse " + mebibytes(cap) +
                             " : téléchargement arrêté, la banque actuelle est conservée.");
    if (!head && !head.error().head_received) return std::unexpected("Téléchargement de l'archive: " + head.error().message);
    if (status < 200 || status > 299)
      return std::unexpected("Téléchargement de l'archive: statut HTTP " + net::status_text(status));
    if (write_error) return std::unexpected("Téléchargement de l'archive: écriture impossible (" + *write_error + ")");
    if (!head) return std::unexpected("Lecture de l'archive: " + head.error().message);
    struct stat st {};
    int rfd = ::open(d->path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (rfd < 0 || ::fstat(rfd, &st) != 0) {
      if (rfd >= 0) ::close(rfd);
      return std::unexpected("Lecture de l'archive: " + sys_error(errno));
    }
    d->size_ = static_cast<std::size_t>(st.st_size);
    if (d->size_ > 0) {
      void* m = ::mmap(nullptr, d->size_, PROT_READ, MAP_PRIVATE, rfd, 0);
      if (m == MAP_FAILED) {
        ::close(rfd);
        return std::unexpected("Lecture de l'archive: " + sys_error(errno));
      }
      d->map_ = m;
    }
    ::close(rfd);
    return d;
  }

 private:
  fs::path path_;
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

nlohmann::ordered_json to_json(const ContentSyncResult& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, revision, filesWritten); });
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

Result<void> verify_archive_sha256(std::string_view archive, std::string_view expected) {
  std::string want(util::trim_ws(expected));
  if (want.empty())
    return std::unexpected("SHA-256 attendu absent du manifeste : synchronisation refusée (intégrité non vérifiable).");
  for (char& c : want)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(archive.data(), archive.size(), md, &len, EVP_sha256(), nullptr) != 1)
    return std::unexpected("Intégrité de l'archive invalide (SHA-256 non calculable).");
  std::string got = hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
  if (got != want)
    return std::unexpected("Intégrité de l'archive invalide (SHA-256 attendu " + want + ", obtenu " + got + ").");
  return {};
}

bool dir_has_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

std::uint64_t installed_bank_cap(const zip::Limits& limits) {
  return std::min<std::uint64_t>(kMaxInstalledBankBytes, limits.max_total_bytes);
}

Result<std::uint32_t> extract_inputs_archive(std::string_view archive, const fs::path& dest, const zip::Limits& limits) {
  // The total is checked below against the installed cap, with a text of its own.
  zip::Limits open_limits = limits;
  open_limits.max_total_bytes = std::numeric_limits<std::uint64_t>::max();
  auto zip = zip::Archive::open(archive, open_limits);
  if (!zip) return std::unexpected("Archive zip invalide: " + zip.error());
  // A question bank is small: what the archive declares, and what it really unpacks to, stay under
  // the installed cap.
  const std::uint64_t cap = installed_bank_cap(limits);
  const std::string too_large = "La banque officielle dépasse " + mebibytes(cap) +
                                " une fois installée : installation refusée, la banque actuelle est conservée.";
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < zip->size(); ++i) declared += zip->entry(i).uncompressed_size;
  if (declared > cap) return std::unexpected(too_large);
  std::uint64_t written_total = 0;
  std::uint32_t files = 0;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const zip::Entry& e = zip->entry(i);
    if (auto ok = zip->check(i); !ok)
      return std::unexpected("Lecture de l'entrée zip #" + json::number_text(std::uint64_t{i}) + ": " + ok.error());
    auto rel = zip::safe_relative_path(e.name);
    if (!rel) return std::unexpected("Entrée zip au chemin non sécurisé (rejetée): " + e.name);
    fs::path out = rel->empty() ? dest : dest / *rel;
    std::error_code ec;
    if (e.is_directory()) {
      fs::create_directories(out, ec);
      if (ec) return std::unexpected("Création du dossier " + out.string() + ": " + ec.message());
      continue;
    }
    fs::create_directories(out.parent_path(), ec);
    if (ec) return std::unexpected("Création du dossier " + out.parent_path().string() + ": " + ec.message());
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected("Création du fichier " + out.string() + ": " + sys_error(errno));
    OutputFile file(fd);
    auto written = zip->extract(i, [&](std::string_view chunk) -> zip::Status {
      written_total += chunk.size();
      if (written_total > cap) return std::unexpected(too_large);
      return file.write(chunk);
    });
    if (!written && written_total > cap) return std::unexpected(too_large);
    if (written) written = file.close();
    if (!written) return std::unexpected("Écriture du fichier " + out.string() + ": " + written.error());
    ++files;
  }
  return files;
}

Result<void> swap_official_bank(const fs::path& bank, const fs::path& incoming) {
  fs::path parent = bank.parent_path();
  fs::path backup = parent / (std::string(kBackupPrefix) + util::uuid_v4_simple());
  bool had_bank = util::entry_exists(bank);
  std::error_code ec;
  if (had_bank) {
    fs::rename(bank, backup, ec);
    if (ec) return std::unexpected("Sauvegarde de la banque existante: " + ec.message());
  }
  fs::rename(incoming, bank, ec);
  if (ec) {
    if (had_bank) {
      std::error_code ignored;
      fs::rename(backup, bank, ignored);
    }
    return std::unexpected("Échec du remplacement atomique de la banque: " + ec.message());
  }
  sync_folder(parent);
  if (had_bank) remove_tree(backup);
  return {};
}

void recover_official_bank(const fs::path& root) {
  auto lock = install_lock(root);
  recover_bank_folders(root);
}

Result<ContentSyncResult> sync_official_inputs(const MakerService& maker, const SyncRequest& rq) {
  const fs::path bank = rq.root / "inputs";
  if (rq.dev_machine && !rq.allow_dev)
    return std::unexpected(
        "Machine de développement détectée (ZRGEN_ROOT défini) : synchronisation refusée pour protéger la banque "
        "maître. Passez allow_dev=true pour forcer explicitement.");
  // One installation at a time per workspace; an interrupted one is repaired first.
  auto lock = install_lock(rq.root);
  recover_bank_folders(rq.root);
  if (dir_has_entries(bank) && !rq.force)
    return std::unexpected(
        "La banque officielle n'est pas vide : synchronisation explicite requise (force=true) pour la remplacer. Les "
        "banques perso ne sont jamais touchées.");
  if (!maker.configured()) return std::unexpected(std::string(kCatalogueUnavailable));
  if (auto ok = maker.check(false); !ok) return std::unexpected(ok.error());
  auto manifest = fetch_inputs_manifest(maker);
  if (!manifest) return std::unexpected("Manifeste de contenu inaccessible (" + manifest.error() + ")");

  auto archive = Download::fetch(maker, manifest->archive_url, rq.root);
  if (!archive) return std::unexpected(archive.error());
  if (auto ok = verify_archive_sha256((*archive)->bytes(), manifest->archive_sha256); !ok) return std::unexpected(ok.error());

  fs::path incoming = rq.root / (std::string(kIncomingPrefix) + util::uuid_v4_simple());
  remove_tree(incoming);
  std::error_code ec;
  fs::create_directories(incoming, ec);
  if (ec) return std::unexpected("Création du dossier temporaire: " + ec.message());
  auto files = extract_inputs_archive((*archive)->bytes(), incoming, maker.archive_limits);
  Result<void> swapped = files ? swap_official_bank(bank, incoming) : Result<void>(std::unexpected(files.error()));
  if (!swapped) {
    remove_tree(incoming);
    return std::unexpected(swapped.error());
  }
  if (auto ok = write_content_revision(rq.root / "config", manifest->revision); !ok) return std::unexpected(ok.error());
  return ContentSyncResult{.revision = manifest->revision, .filesWritten = *files};
}

}  // namespace vz::feedback
