/*
 * Drives the check, installation and repair of the official bank against a stub HTTP service, then
 * reads the workspace folder to see what really changed. A typical test plants an old bank and a
 * revision marker, publishes an archive with its manifest, runs the synchronisation and compares
 * files, marker and folder names. The bank lives in `inputs` and its revision in `config`, so a
 * successful run must change both and a refused one neither. A refusal must also leave no
 * temporary or backup folder behind. The stub has to be loaded before the call under test, since
 * the manifest carries the digest of the served bytes.
 */
#include <thread>

#include "core/json/writer.hpp"
#include "tests/app/commands/feedback/fixture.hpp"
#include "tests/stubs/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vz::feedback;
using vz::test::MakerFixture;
using vz::test::StubReply;
using vz::test::ZipEntrySpec;
using vz::test::ZipMethod;
using vz::test::ZipWriter;

// Every name in the root, sorted (what the user sees in the workspace folder).
std::vector<std::string> root_names(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
  // The standard leaves directory iteration order unspecified; the sort is what allows comparison
  // with literal lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Starts with a `config` folder; a test that needs an installed bank calls old_bank() first. The
// helpers share root() and the stub maker_, so what one test step publishes is what the next
// sync() meets.
class BankTest : public MakerFixture {
 protected:
  void SetUp() override {
    MakerFixture::SetUp();
    fs::create_directories(root() / "config");
  }
  // Plants the exact state that expect_old_bank_untouched() looks for: one file and revision 3.
  // The ASSERT leaves only this helper when it fails, not the calling test.
  void old_bank() {
    vz::test::write_file(root() / "inputs" / "6e" / "perso.sty", "ancienne banque");
    ASSERT_TRUE(write_content_revision(root() / "config", 3));
  }
  // Archive and manifest must be given the same bytes, or the digest check refuses the
  // installation. The default revision 7 differs from the old bank's 3, so a marker still at 3
  // shows that nothing was installed.
  void serve(const std::string& bytes, unsigned revision = 7) {
    maker_.publish_archive("bank.zip", bytes);
    maker_.manifest_for("bank.zip", bytes, revision);
  }
  // Force is on by default because a bank that is not empty is refused without it, and most tests
  // begin with one.
  Result<ContentSyncResult> sync(bool force = true) { return sync_official_inputs(service(), {.root = root(), .force = force}); }
  // Looks at four things: the old file's text, no extra name in `inputs`, the marker still at 3,
  // and no incoming or backup folder in the root. It holds only if the test itself put nothing
  // else there.
  void expect_old_bank_untouched() {
    EXPECT_EQ(vz::test::read_file(root() / "inputs" / "6e" / "perso.sty"), "ancienne banque");
    EXPECT_EQ(root_names(root() / "inputs"), std::vector<std::string>{"6e"});
    EXPECT_EQ(read_content_revision(root() / "config"), 3u);
    EXPECT_EQ(root_names(root()), (std::vector<std::string>{"config", "inputs"}));
  }
};

TEST_F(BankTest, CheckComparesTheManifestWithTheInstalledRevision) {
  struct Case {
    // Empty means that no marker file exists, which reads as revision 0.
    std::optional<unsigned> installed;
    StubReply manifest;
    std::string answer;
  };
  const std::string url = maker_.archive_url("b.zip");
  // The extra text is pasted right after the archive_url value, so it must begin with its own
  // comma.
  auto manifest = [&](const std::string& extra) {
    return StubReply::json(200, R"({"archive_url":")" + url + "\"" + extra + "}");
  };
  // An update is offered only when the manifest's revision is greater than the installed one: 1
  // against 0 is an update, 0 against 0 and 7 against 9 are not. A revision written as "5" or 5.0
  // counts as missing, and so does an empty archive_url. Answers are compared as whole texts, so
  // key order matters, and availableRevision must be absent whenever a reason is given.
  std::vector<Case> cases = {
      {std::nullopt, manifest(R"(,"revision":0)"), R"({"installedRevision":0,"availableRevision":0,"updateAvailable":false})"},
      {std::nullopt, manifest(R"(,"revision":1,"summary":"Rentree")"),
       R"({"installedRevision":0,"availableRevision":1,"updateAvailable":true,"summary":"Rentree"})"},
      {9, manifest(R"(,"revision":7,"min_app_version":"99.0.0")"),
       R"({"installedRevision":9,"availableRevision":7,"updateAvailable":false})"},
      {9, StubReply::json(404, "{}"), R"({"installedRevision":9,"updateAvailable":false,"reason":"manifest_http_404"})"},
      {std::nullopt, StubReply::json(200, "[]"),
       R"({"installedRevision":0,"updateAvailable":false,"reason":"Manifeste de contenu invalide: champ 'revision' manquant"})"},
      {std::nullopt, manifest(R"(,"revision":"5")"),
       R"({"installedRevision":0,"updateAvailable":false,"reason":"Manifeste de contenu invalide: champ 'revision' manquant"})"},
      {std::nullopt, manifest(R"(,"revision":5.0)"),
       R"({"installedRevision":0,"updateAvailable":false,"reason":"Manifeste de contenu invalide: champ 'revision' manquant"})"},
      {std::nullopt, StubReply::json(200, R"({"revision":2,"archive_url":""})"),
       R"({"installedRevision":0,"updateAvailable":false,"reason":"Manifeste de contenu invalide: champ 'archive_url' manquant"})"},
      {std::nullopt, StubReply::text(200, "<html>"),
       R"({"installedRevision":0,"updateAvailable":false,"reason":"manifest_parse_error"})"},
  };
  for (auto& c : cases) {
    // The marker outlives a case: without this removal, the case with no installed revision that
    // follows a 9 would still read 9.
    fs::remove(root() / "config" / "content-revision.json");
    if (c.installed) ASSERT_TRUE(write_content_revision(root() / "config", *c.installed));
    maker_.manifest(c.manifest);
    EXPECT_EQ(vz::json::to_compact_text(to_json(check_official_inputs(service(), root()))), c.answer);
  }
  MakerService offline = service();
  // Nothing listens on this port, so the connection itself fails and no HTTP status exists to
  // report.
  offline.base_url = "http://127.0.0.1:" + std::to_string(vz::test::closed_loopback_port());
  EXPECT_EQ(check_official_inputs(offline, root()).reason, "offline");

  // A manifest that drips past the time-out: told as a time-out, not as a text that fails to parse.
  StubReply drip = manifest(R"(,"revision":4)");
  const std::string body = drip.pieces.front();
  drip.pieces = {body.substr(0, 5), body.substr(5)};
  drip.chunk_delay = std::chrono::seconds(30);
  maker_.manifest(drip);
  MakerService slow = service();
  // The first 5 bytes can arrive, but the rest waits 30 s, far beyond this limit. The expected
  // text shows the same 400 ms as 0,4 s, so the two values change together.
  slow.manifest_timeout_ms = 400;
  EXPECT_EQ(check_official_inputs(slow, root()).reason,
            "Manifeste de contenu incomplet : délai dépassé : pas de réponse complète en 0,4 s");
}

TEST_F(BankTest, RevisionMarkerReadsZeroForAnythingButANonNegativeInteger) {
  // An unusable marker gives the same 0 as a missing one, so it never raises an error and a
  // manifest at revision 1 would count as an update.
  for (auto& [text, revision] : std::vector<std::pair<std::string, unsigned>>{
           {R"({"revision":-3})", 0}, {R"({"revision":"5"})", 0}, {"{}", 0}, {"pas du JSON", 0}, {R"({"revision":12})", 12}}) {
    vz::test::write_file(root() / "config" / "content-revision.json", text);
    EXPECT_EQ(read_content_revision(root() / "config"), revision) << text;
  }
  ASSERT_TRUE(write_content_revision(root() / "config", 5));
  std::string written = vz::test::read_file(root() / "config" / "content-revision.json");
  // Only the two ends are compared because the time between them varies. They fix the two-space
  // indent, the UTC offset and the absence of a final line break.
  EXPECT_TRUE(written.starts_with("{\n  \"revision\": 5,\n  \"installedAt\": \"")) << written;
  EXPECT_TRUE(written.ends_with("+00:00\"\n}")) << written;
}

TEST_F(BankTest, InstallsAnArchiveHoldingEveryCompressionMethod) {
  old_bank();
  ZipWriter zip;
  zip.add_folder("5e/");
  zip.add("5e/stored.sty", "stored", ZipMethod::Stored);
  zip.add("5e/deflate.sty", std::string(5000, 'd'), ZipMethod::Deflate);
  // No folder entry announces this path, so the installer has to create both parent folders
  // itself.
  zip.add("4e/sans-dossier/bzip2.sty", "bzip2", ZipMethod::Bzip2);
  zip.add("./3e/lzma.sty", "lzma", ZipMethod::Lzma);
  // The `..` stays inside the bank, so the path is resolved to 2nde/xz.sty instead of being
  // refused.
  zip.add("3e/../2nde/xz.sty", "xz", ZipMethod::Xz);
  // Backslashes count as separators: this entry lands in 1re/zstd.sty. The same name comes twice,
  // and the later entry wins.
  zip.add("1re\\zstd.sty", "zstd", ZipMethod::Zstandard);
  zip.add("1re\\zstd.sty", "zstd, later", ZipMethod::Zstandard);
  std::string bytes = zip.finish();
  serve(bytes, 7);

  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  // Counts written entries, not distinct files: the six paths give 7 because the repeated name is
  // written twice, and the folder entry is not counted.
  EXPECT_EQ(vz::json::to_compact_text(to_json(*r)), R"({"revision":7,"filesWritten":7})");
  EXPECT_EQ(vz::test::read_file(root() / "inputs/5e/stored.sty"), "stored");
  EXPECT_EQ(vz::test::read_file(root() / "inputs/5e/deflate.sty"), std::string(5000, 'd'));
  EXPECT_EQ(vz::test::read_file(root() / "inputs/4e/sans-dossier/bzip2.sty"), "bzip2");
  EXPECT_EQ(vz::test::read_file(root() / "inputs/3e/lzma.sty"), "lzma");
  EXPECT_EQ(vz::test::read_file(root() / "inputs/2nde/xz.sty"), "xz");
  EXPECT_EQ(vz::test::read_file(root() / "inputs/1re/zstd.sty"), "zstd, later");
  // The new bank replaces the old one as a whole; a merge would have kept this folder.
  EXPECT_FALSE(fs::exists(root() / "inputs/6e"));
  EXPECT_EQ(read_content_revision(root() / "config"), 7u);
  EXPECT_EQ(root_names(root()), (std::vector<std::string>{"config", "inputs"}));  // no temporary or backup left
}

TEST_F(BankTest, GuardsRefuseBeforeAnyRequest) {
  old_bank();
  // The development machine guard holds even with force, which lifts only the guard on a bank that
  // is not empty.
  auto dev = sync_official_inputs(service(), {.root = root(), .force = true, .dev_machine = true});
  ASSERT_FALSE(dev);
  EXPECT_TRUE(dev.error().starts_with("Machine de développement détectée (ZRGEN_ROOT défini)")) << dev.error();
  auto full = sync(false);
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().starts_with("La banque officielle n'est pas vide")) << full.error();
  // No request at all, not even for the manifest: both guards work from local state.
  EXPECT_TRUE(maker_.requests().empty());
  expect_old_bank_untouched();

  // An empty bank folder needs no force.
  fs::remove_all(root() / "inputs");
  fs::create_directories(root() / "inputs");
  ZipWriter zip;
  zip.add("a.sty", "a");
  serve(zip.finish());
  EXPECT_TRUE(sync(false));
}

TEST_F(BankTest, DownloadAndDigestFailuresChangeNothing) {
  old_bank();
  ZipWriter zip;
  zip.add("nouveau.sty", "n");
  const std::string bytes = zip.finish();
  const std::string digest = vz::test::sha256_hex(bytes);
  std::string upper = digest;
  // The cast to unsigned char matters because std::toupper has undefined behaviour for negative
  // values other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string sha;      // archive_sha256 of the manifest
    unsigned status;      // of the archive
    std::string error;    // beginning of the error; empty: installed
  };
  // The last case is the only one that installs, and it must stay last: it replaces the old bank
  // that every refused case checks afterwards. It also shows that the digest is compared without
  // regard to letter case or surrounding white space. A blank digest is treated as absent and
  // refused, not skipped.
  std::vector<Case> cases = {
      {"   ", 200, "SHA-256 attendu absent du manifeste : synchronisation refusée (intégrité non vérifiable)."},
      {digest.substr(0, 63), 200, "Intégrité de l'archive invalide (SHA-256 attendu " + digest.substr(0, 63) + ", obtenu " + digest + ")."},
      {std::string(64, '0'), 200, "Intégrité de l'archive invalide (SHA-256 attendu 0000"},
      {digest, 404, "Téléchargement de l'archive: statut HTTP 404 Not Found"},
      {digest, 599, "Téléchargement de l'archive: statut HTTP 599 <unknown status code>"},
      {upper + "\n", 200, ""},
  };
  for (auto& c : cases) {
    // The body is the good archive even with status 404 or 599, so only the status can cause those
    // refusals.
    maker_.archive_reply("bank.zip", StubReply::text(c.status, bytes, "application/zip"));
    // The digest goes through quoted() because one case holds a line break, which would be invalid
    // inside a raw JSON string.
    maker_.manifest(StubReply::json(200, R"({"revision":8,"archive_url":")" + maker_.archive_url("bank.zip") +
                                             R"(","archive_sha256":)" + vz::json::quoted(c.sha) + "}"));
    auto r = sync();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(vz::test::read_file(root() / "inputs/nouveau.sty"), "n");
    } else {
      ASSERT_FALSE(r) << c.sha;
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
      expect_old_bank_untouched();
    }
  }
}

TEST_F(BankTest, MaliciousArchivesAreRefusedWithNothingChanged) {
  old_bank();
  struct Case {
    const char* what;
    std::vector<ZipEntrySpec> entries;
    std::string error;
  };
  // Errors are compared by their beginning, as some go on with a path or detail. The plain bomb
  // declares 4194304 bytes and is refused on that figure; the lying one declares 10, so it is
  // caught only while its file is being written. In the last case each entry of 1000000 bytes is
  // below the 1048576 limit, but the three make 3000000, above the total of 2097152.
  std::vector<Case> cases = {
      {"zip-slip", {{.name = "ok.sty", .data = "x"}, {.name = "../../evil.sty", .data = "x"}},
       "Entrée zip au chemin non sécurisé (rejetée): ../../evil.sty"},
      {"absolute", {{.name = "/tmp/evil.sty", .data = "x"}}, "Entrée zip au chemin non sécurisé (rejetée): /tmp/evil.sty"},
      {"drive", {{.name = "C:evil.sty", .data = "x"}}, "Entrée zip au chemin non sécurisé (rejetée): C:evil.sty"},
      {"backslashes", {{.name = "a\\..\\..\\evil.sty", .data = "x"}}, "Entrée zip au chemin non sécurisé (rejetée): "},
      {"link", {{.name = "lien", .data = "/etc", .external_attributes = 0120777u << 16}, {.name = "lien/passwd", .data = "x"}},
       "Lecture de l'entrée zip #0: entrée de type lien symbolique refusée"},
      {"encrypted", {{.name = "a.sty", .data = "x"}, {.name = "b.sty", .data = "x", .method = 8, .flags = 0x801}},
       "Lecture de l'entrée zip #1: entrée chiffrée"},
      {"bomb", {{.name = "bomb.sty", .data = std::string(4u << 20, '\0'), .method = 93}},
       "Archive zip invalide: l'entrée n° 0 se décompresse en 4194304 octets (au plus 1048576)"},
      {"lying bomb", {{.name = "bomb.sty", .data = std::string(4u << 20, '\0'), .method = 8, .declared_size = 10}},
       "Écriture du fichier "},
      {"bad checksum", {{.name = "a.sty", .data = "abc", .method = 12, .crc_xor = 7}}, "Écriture du fichier "},
      // Honest entries, each within bounds, more than a bank may weigh once installed.
      {"too large once installed",
       {{.name = "a.sty", .data = std::string(1000000, 'a'), .method = 8},
        {.name = "b.sty", .data = std::string(1000000, 'b'), .method = 8},
        {.name = "c.sty", .data = std::string(1000000, 'c'), .method = 8}},
       "La banque officielle dépasse 2 Mio une fois installée : installation refusée, la banque actuelle est conservée."},
  };
  MakerService m = service();
  // Small limits let a few megabytes of test data cross them.
  m.archive_limits = {.max_entries = 100, .max_entry_bytes = 1u << 20, .max_total_bytes = 2u << 20};
  for (auto& c : cases) {
    ZipWriter zip;
    for (auto& e : c.entries) zip.add_entry(e);
    serve(zip.finish());
    // Calls the function directly because sync() would build a fresh service without these limits.
    auto r = sync_official_inputs(m, {.root = root(), .force = true});
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.what << ": " << r.error();
    expect_old_bank_untouched();
    EXPECT_FALSE(fs::exists(tmp_.path() / "evil.sty"));
    // This path is outside the folders that expect_old_bank_untouched() lists, so it needs its own
    // check.
    EXPECT_FALSE(fs::exists("/tmp/evil.sty"));
  }
}

// An archive heavier than a bank may weigh once installed is not downloaded past that weight: the
// download stops at the cap with its own text, and nothing of it stays in the workspace.
TEST_F(BankTest, TheDownloadStopsAtTheInstallationCap) {
  old_bank();
  ZipWriter zip;
  // Stored without compression, the three entries make an archive of over 3000000 bytes, so the
  // download itself passes the cap of 2097152. Compressed entries would get through the download
  // and meet the installed-size check instead.
  for (char c : {'a', 'b', 'c'}) zip.add_entry({.name = std::string(1, c) + ".sty", .data = std::string(1000000, c), .method = 0});
  serve(zip.finish());
  MakerService m = service();
  m.archive_limits = {.max_entries = 100, .max_entry_bytes = 1u << 20, .max_total_bytes = 2u << 20};
  auto r = sync_official_inputs(m, {.root = root(), .force = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "L'archive de la banque officielle dépasse 2 Mio : téléchargement arrêté, la banque actuelle est conservée.");
  expect_old_bank_untouched();
}

TEST_F(BankTest, ACrashBetweenTheTwoRenamesIsRepaired) {
  // What a crash right after "inputs -> inputs.backup-..." leaves: no bank, the old one as a
  // backup, the unpacked new one still waiting.
  vz::test::write_file(root() / "inputs.backup-0123456789abcdef0123456789abcdef" / "6e" / "perso.sty", "ancienne banque");
  // Must be deleted, not installed: the check below accepts only `config` and `inputs` in the
  // root.
  vz::test::write_file(root() / "inputs.incoming-fedcba9876543210fedcba9876543210" / "a.sty", "a moitie");
  ASSERT_TRUE(write_content_revision(root() / "config", 3));

  recover_official_bank(root());  // what the start-up runs
  expect_old_bank_untouched();

  // The start-up scaffolding makes an empty `inputs` before the repair runs: the backup still wins.
  fs::rename(root() / "inputs", root() / "inputs.backup-22222222222222222222222222222222");
  fs::create_directories(root() / "inputs");
  // An empty `inputs` counts as no bank, so it gives way to the backup.
  recover_official_bank(root());
  expect_old_bank_untouched();

  // The same state met by the next installation: repaired first, so the old bank counts as a bank.
  fs::rename(root() / "inputs", root() / "inputs.backup-11111111111111111111111111111111");
  // Without force, the refusal is itself the proof: it can only come if the backup was put back
  // before the bank was tested for emptiness. With force the old bank would be open to
  // replacement.
  auto r = sync(false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("La banque officielle n'est pas vide")) << r.error();
  expect_old_bank_untouched();
}

TEST_F(BankTest, TwoInstallationsAtOnceAreSerialised) {
  old_bank();
  ZipWriter zip;
  for (int i = 0; i < 20; ++i) zip.add("n/" + std::to_string(i) + ".sty", std::to_string(i), ZipMethod::Zstandard);
  std::string bytes = zip.finish();
  auto slow = StubReply::text(200, bytes, "application/zip");
  // The delay keeps one download in progress while the other threads start, so the installations
  // really overlap.
  slow.head_delay = std::chrono::milliseconds(150);
  maker_.archive_reply("bank.zip", slow);
  maker_.manifest_for("bank.zip", bytes, 9);
  // Each slot starts as an error, so a thread that never stores its result fails the test. The
  // vector is not resized afterwards, because the threads hold references to its elements.
  std::vector<Result<ContentSyncResult>> results(3, std::unexpected(std::string("not run")));
  std::vector<std::thread> threads;
  // Force is needed here, as the later installations find the bank left by the earlier one.
  for (auto& r : results) threads.emplace_back([&] { r = sync(); });
  for (auto& t : threads) t.join();
  for (auto& r : results) EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(root_names(root() / "inputs"), std::vector<std::string>{"n"});
  // Exactly 20 files, and no leftover folder below, show that no run mixed its files or renames
  // with another's.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "inputs/n"), fs::directory_iterator()), 20);
  EXPECT_EQ(root_names(root()), (std::vector<std::string>{"config", "inputs"}));
}

TEST_F(BankTest, WithoutTheServiceSettingsNothingIsFetched) {
  old_bank();
  // Left with its default settings, the service is refused by the installation even with force,
  // while the check still returns an answer with a reason.
  MakerService none;
  auto r = sync_official_inputs(none, {.root = root(), .force = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Le catalogue officiel n'est pas disponible dans cette version.");
  EXPECT_EQ(check_official_inputs(none, root()).reason, "not_configured");
  expect_old_bank_untouched();
}

}  // namespace
