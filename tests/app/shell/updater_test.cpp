// The updater against a loopback feed and packages signed with a key made here.
#include "app/shell/plugins/minisign.hpp"
#include "app/shell/plugins/updater.hpp"
#include "tests/app/shell/loopback_server.hpp"
#include "tests/app/shell/signing.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vz::shell;
using vz::test::LoopbackServer;

namespace {

// Each test gets its own server, key and staging folder. A test publishes a feed, sets the
// package's answer on the server, then calls the updater with options() and looks at the result
// and at the staging folder.
struct UpdaterFixture : ::testing::Test {
  LoopbackServer server;
  vz::test::TestKey key;
  vz::test::TempDir staging;
  // The length of 18 takes in the literal's closing zero byte, so the package has 100018 bytes and
  // holds control characters that text handling could cut or change.
  std::string package = std::string("PK\x03\x04 new program ", 18) + std::string(100000, 'x');

  UpdaterOptions options() {
    UpdaterOptions o;
    o.feed_url = server.url("/vizaravu/latest.json");
    o.public_key = key.public_file_base64();
    o.current_version = "0.1.5";
    o.staging_dir = staging / "updates";
    // The server speaks plain HTTP on the loopback address, which the updater refuses unless this
    // is set.
    o.allow_loopback_http = true;
    return o;
  }
  // Replaces the feed with one entry. Without a url it points to the package named after the
  // version: "0.2.0" gives /pkg/vizaravu_0.2.0.deb, which a test that downloads must set as well.
  void publish(const std::string& version, const std::string& signature, const std::string& url = "") {
    nlohmann::json feed = {{"version", version},
                           {"notes", "Corrections"},
                           {"pub_date", "2025-09-01T10:00:00Z"},
                           {"url", url.empty() ? server.url("/pkg/vizaravu_" + version + ".deb") : url},
                           {"signature", signature}};
    server.set("/vizaravu/latest.json", {200, feed.dump(), {}});
  }
  // A staging folder that was never created counts as empty, and is_empty is asked only once the
  // folder is known to exist.
  bool staged_anything() {
    std::error_code ec;
    return std::filesystem::exists(staging / "updates", ec) && !std::filesystem::is_empty(staging / "updates", ec);
  }
};

}  // namespace

TEST_F(UpdaterFixture, InstallsAVerifiedPackageIntoTheStagingFolder) {
  for (bool prehashed : {false, true}) {
    server.set("/pkg/vizaravu_0.2.0.deb", {200, package, {}});
    // The signature goes in as base64 here and as plain .minisig text in the next test; the
    // updater takes both.
    publish("0.2.0", vz::shell::base64_encode(key.sign(package, prehashed)));
    auto found = check_update(options());
    ASSERT_TRUE(found) << found.error();
    // Two layers: the outer value says that the check worked, the inner one that there is a newer
    // version.
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->notes, "Corrections");
    EXPECT_EQ((*found)->date, "2025-09-01T10:00:00Z");
    std::size_t last = 0, total = 0;
    // Keeps only the last progress report, which must show the full size both as received and as
    // expected.
    auto staged = download_and_install(options(), **found, [&](std::size_t d, std::size_t t) { last = d, total = t; });
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->parent_path(), staging / "updates");
    EXPECT_EQ(vz::test::read_file(*staged), package);
    EXPECT_EQ(last, package.size());
    EXPECT_EQ(total, package.size());
  }
}

TEST_F(UpdaterFixture, RefusesATamperedPackageAndWritesNothing) {
  std::string signature = key.sign(package, true);
  std::string tampered = package;
  // Flips one bit, turning an 'x' into a 'y'. The size stays the same, so only the signature can
  // give the change away.
  tampered[100] ^= 1;
  server.set("/pkg/vizaravu_0.2.0.deb", {200, tampered, {}});
  publish("0.2.0", signature);
  auto found = check_update(options());
  ASSERT_TRUE(found && *found);
  auto staged = download_and_install(options(), **found);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "Signature de la mise à jour invalide : signature does not match the package");
  EXPECT_FALSE(staged_anything());

  // Now the package is intact but signed by a key with another id, which is refused with its own
  // message.
  vz::test::TestKey other;
  server.set("/pkg/vizaravu_0.2.0.deb", {200, package, {}});
  publish("0.2.0", other.sign(package, false));
  staged = download_and_install(options(), *check_update(options()).value());
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "Signature de la mise à jour invalide : signature made with another key");
  EXPECT_FALSE(staged_anything());
}

TEST_F(UpdaterFixture, NothingNewerOrUpdatesDisabledAnswerNothing) {
  // The running version, older ones and the running one written with a "v" are all successful
  // checks that offer nothing.
  for (const char* v : {"0.1.5", "0.1.4", "v0.1.5", "0.0.99"}) {
    publish(v, key.sign(package, true));
    auto r = check_update(options());
    ASSERT_TRUE(r) << v;
    EXPECT_FALSE(*r) << v;
  }
  // Newer than 0.1.5 because 10 is greater than 5 as a number; compared as text it would come
  // first.
  publish("0.1.10", key.sign(package, true));
  EXPECT_TRUE(check_update(options()).value());

  auto disabled = options();
  disabled.feed_url.clear();
  EXPECT_FALSE(check_update(disabled).value());
  disabled = options();
  disabled.public_key.clear();
  EXPECT_FALSE(check_update(disabled).value());
  // Four requests from the loop and one for 0.1.10. The two disabled checks added none, so they
  // stop before reaching the network.
  EXPECT_EQ(server.hits("/vizaravu/latest.json"), 5);
}

TEST_F(UpdaterFixture, RefusesUnsafeOrBrokenDownloads) {
  std::string sig = key.sign(package, true);
  server.set("/moved.deb", {302, "", "https://example.invalid/x.deb"});
  server.set("/big.deb", {200, package, {}});
  auto small = options();
  // Far below the package's 100018 bytes, so the limit is passed during a download that would
  // otherwise be answered normally.
  small.max_package_bytes = 1000;
  struct Case {
    const char* what;
    UpdaterOptions options;
    std::string url, error_start;
  } cases[] = {
      {"redirect", options(), server.url("/moved.deb"), "Téléchargement impossible : réponse HTTP 302"},
      {"missing", options(), server.url("/nothing.deb"), "Téléchargement impossible : réponse HTTP 404"},
      {"too big", small, server.url("/big.deb"), "Téléchargement refusé : fichier trop volumineux"},
      {"plain http elsewhere", options(), "http://example.invalid/x.deb", "Adresse de mise à jour refusée (https requis)"},
      {"file scheme", options(), "file:///etc/passwd", "Adresse de mise à jour refusée (https requis)"},
  };
  for (const auto& c : cases) {
    // Built by hand, without check_update, so the download has to check the address for itself.
    // The signature is valid for the package, so it is not what causes these refusals.
    UpdateInfo u{"0.2.0", "", "", c.url, sig};
    auto r = download_and_install(c.options, u);
    ASSERT_FALSE(r) << c.what;
    // rfind from position 0 finds the text only at the very start, so any detail added after it is
    // accepted.
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.what << ": " << r.error();
  }
  EXPECT_FALSE(staged_anything());

  auto strict = options();
  // The feed's own address is plain HTTP, so the check already fails there and no package address
  // is needed.
  strict.allow_loopback_http = false;  // the program's own setting: https only
  auto r = check_update(strict);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Adresse de mise à jour refusée (https requis)", 0), 0u);

  server.set("/vizaravu/latest.json", {200, "{not json", {}});
  EXPECT_EQ(check_update(options()).error(), "Flux de mise à jour illisible");
  // The version is newer, but the url and the signature are missing, which is reported as an error
  // and not as "no update".
  server.set("/vizaravu/latest.json", {200, R"({"version":"9.0.0"})", {}});
  EXPECT_EQ(check_update(options()).error(), "Flux de mise à jour incomplet");
}

// Versions are compared number by number from the left: "0.2" beats "0.1.5" at the second number,
// since 2 is greater than 1. A missing number counts as zero, and a leading "v" or a "-beta"
// ending changes nothing.
TEST(Versions, CompareNumerically) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {{"0.1.5", "0.1.5", 0}, {"0.1.10", "0.1.9", 1}, {"0.2", "0.1.5", 1},  {"v1.0.0", "1.0.0", 0},
               {"1.0.0-beta", "1.0.0", 0}, {"0.1", "0.1.0", 0}, {"0.0.9", "0.1.0", -1}};
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}
