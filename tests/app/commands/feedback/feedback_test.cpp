/*
 * Takes feedback reports through their whole path: reading the JSON, completing the fields,
 * checking the size, storing in the outbox folder, sending, and flushing later. The pure tests
 * work on text alone, while the fixture tests get a temporary root and a local HTTP stub, so files
 * and recorded requests start empty. Submit tests compare three traces of one call: the returned
 * status, the posts the stub recorded and the files left behind. Flush tests first fill the
 * outbox, then change the stub's reply, because the reply in force at the time of a call decides
 * whether a report is sent or stays queued.
 */
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "tests/app/commands/feedback/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vz::feedback;
using vz::test::MakerFixture;
using vz::test::StubReply;

// Goes through the production reader. A text that does not parse is recorded as a non-fatal
// failure and a default envelope comes back, so the calling test goes on without dereferencing an
// empty result.
FeedbackEnvelope envelope(const std::string& text) {
  auto e = vz::json::read_text_as<FeedbackEnvelope>(text);
  EXPECT_TRUE(e) << text << ": " << (e ? "" : e.error());
  return e ? *e : FeedbackEnvelope{};
}

// With an error_code the iterator of a missing folder is simply the end iterator, so a folder that
// was never created and one that was emptied both read as an empty list. The names are sorted
// because directory order is unspecified.
std::vector<std::string> outbox_names(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(root / "feedback-outbox", ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FeedbackEnvelope, ReadingRules) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: accepted
  };
  // An envelope may be an object, where unknown keys are ignored, or an array read by position
  // with the type second. One element is too short and ten are one more than the nine fields. The
  // type may be a plain name or an object with that name as key and null as value. 4294967295 is
  // the largest u32, so 4294967296 is refused. A null passes for senderPseudo but not for message.
  std::vector<Case> cases = {
      {R"({"type":"bug","message":"m","extra":1})", nullptr},
      {R"({"type":{"zr_request":null},"senderPseudo":null,"inputsRevision":4294967295})", nullptr},
      {R"(["abc","zr_feedback"])", nullptr},
      {R"({"message":"m"})", "missing field `type`"},
      {R"({"type":"question"})", "unknown variant `question`"},
      {R"({"type":"bug","inputsRevision":-1})", "expected u32"},
      {R"({"type":"bug","inputsRevision":1.5})", "expected u32"},
      {R"({"type":"bug","inputsRevision":4294967296})", "expected u32"},
      {R"({"type":"bug","message":null})", "expected a string"},
      {R"({"type":"bug","type":"bug"})", "duplicate field `type`"},
      {R"(["abc"])", "invalid length 1"},
      {R"(["","bug","","",null,null,"",null,"",0])", "invalid length 10"},
      {R"("bug")", "struct FeedbackEnvelope"},
  };
  for (auto& c : cases) {
    auto e = vz::json::read_text_as<FeedbackEnvelope>(c.text);
    if (!c.error) {
      // The macro evaluates the streamed text only when the expectation fails, so error() is not
      // asked of a successful result.
      EXPECT_TRUE(e) << c.text << ": " << e.error();
    } else {
      // Fatal on purpose: error() on the next lines needs a failed result.
      ASSERT_FALSE(e) << c.text;
      EXPECT_NE(e.error().find(c.error), std::string::npos) << c.text << ": " << e.error();
    }
  }
}

TEST(FeedbackEnvelope, CompletionKeepsGoodFieldsAndReplacesRefusedIds) {
  struct Case {
    std::string id;
    bool kept;
  };
  // The accepted sample has only ASCII letters, digits and a hyphen. Dots, slashes, backslashes,
  // blanks, underscores and non-ASCII bytes each cause a replacement. This matters because the id
  // becomes the name of the outbox file, and a separator in it would lead to another folder.
  for (auto& c : std::vector<Case>{{"AZaz09-x", true}, {"", false}, {"a_b", false}, {"a.b", false}, {"a b", false},
                                   {"a/b", false}, {"a\\b", false}, {"caf\xc3\xa9", false}, {"a..b", false}}) {
    FeedbackEnvelope e;
    e.id = c.id;
    // A createdAt of blanks counts as missing and is replaced by a UTC time, whereas the
    // appVersion given here must win over the 0.1.5 passed in.
    e.createdAt = "   ";
    e.appVersion = "9.9";
    normalize_envelope(e, "0.1.5", "abcdef012345");
    if (c.kept) {
      EXPECT_EQ(e.id, c.id);
    } else {
      // A refused id is not repaired: a new one of 32 lowercase hexadecimal digits takes its
      // place.
      EXPECT_EQ(e.id.size(), 32u) << c.id;
      EXPECT_EQ(e.id.find_first_not_of("0123456789abcdef"), std::string::npos) << e.id;
    }
    EXPECT_TRUE(e.createdAt.ends_with("+00:00")) << e.createdAt;
    EXPECT_EQ(e.appVersion, "9.9");
    EXPECT_EQ(e.machineHash, "abcdef012345");
  }
  // A createdAt that is not blank is kept as it stands, even when it is no date: completion fills
  // gaps and does not validate.
  FeedbackEnvelope odd;
  odd.createdAt = "pas une date";
  normalize_envelope(odd, "0.1.5", "h");
  EXPECT_EQ(odd.createdAt, "pas une date");
}

TEST(FeedbackEnvelope, SizeLimitCountsBytes) {
  FeedbackEnvelope e = envelope(R"({"id":"x","type":"bug","createdAt":"t","appVersion":"v","machineHash":"h"})");
  // The size with no message text. Each plain letter then adds one byte, so 1024 - base letters
  // give exactly 1024 bytes, which a limit of 1 KB still accepts. One more letter makes 1025, and
  // the error value is that real size.
  const std::size_t base = envelope_text(e).size();
  e.message = std::string(1024 - base, 'a');
  EXPECT_TRUE(serialize_envelope_within_limit(e, 1));
  e.message += "a";
  EXPECT_EQ(serialize_envelope_within_limit(e, 1).error(), 1025u);
  // A serialized envelope is never empty, so a limit of 0 refuses them all.
  EXPECT_FALSE(serialize_envelope_within_limit(envelope(R"({"type":"bug"})"), 0));
  e.message = "\xc3\xa9";  // one letter, two bytes
  EXPECT_EQ(envelope_text(e).size(), base + 2);
  EXPECT_EQ(too_large_text(1, 1500),
            "Le feedback dépasse la taille autorisée (1 Ko max, 1500 octets fournis). Veuillez raccourcir votre message.");
}

TEST_F(MakerFixture, MachineHashReadsTheStoredIdentifierOrMakesOne) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> hash;  // nullopt: a new identifier
  };
  // The hash is the first 12 characters of the stored identifier after trimming: the padded
  // 32-digit value gives 0123456789ab. An identifier shorter than 12 is used whole. A file holding
  // only white space is treated like a missing one.
  for (auto& c : std::vector<Case>{{"  0123456789abcdef0123456789abcdef\n", "0123456789ab"},
                                   {"abc", "abc"},
                                   {"", std::nullopt},
                                   {" \n ", std::nullopt},
                                   {std::nullopt, std::nullopt}}) {
    // Each case starts without the file the previous one left. Removing an absent file is no
    // error.
    fs::remove(root() / "feedback-machine-id");
    if (c.stored) vz::test::write_file(root() / "feedback-machine-id", *c.stored);
    std::string h = feedback_machine_hash(root());
    if (c.hash) {
      EXPECT_EQ(h, *c.hash);
    } else {
      // The new identifier must also be written to disk, and the returned hash must be its
      // beginning, so that later calls on this machine give the same hash.
      std::string made = vz::test::read_file(root() / "feedback-machine-id");
      EXPECT_EQ(made.size(), 32u);
      EXPECT_EQ(h, made.substr(0, 12));
    }
  }
}

TEST_F(MakerFixture, SubmitCompletesSendsAndForgetsTheReport) {
  maker_.feedback_status(200);
  auto r = submit_feedback(service(), envelope(R"({"type":"bug","message":"Le PDF est vide"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, "sent");
  // The answer to the front end has no reason key when the report was sent.
  EXPECT_EQ(vz::json::to_compact_text(to_json(*r)), R"({"id":")" + r->id + R"(","status":"sent"})");
  EXPECT_TRUE(outbox_names(root()).empty());

  auto posts = maker_.requests_to("feedback");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("X-ZR-Key"), std::string(vz::test::MakerService::kKey));
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  // The body that was posted is examined, not the envelope passed in, since completion happens
  // inside the submission.
  auto sent = vz::json::parse_ordered(posts[0].body);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["id"], r->id);
  EXPECT_TRUE((*sent)["createdAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ((*sent)["appVersion"], "0.1.5");
  EXPECT_EQ((*sent)["machineHash"], vz::test::read_file(root() / "feedback-machine-id").substr(0, 12));
  EXPECT_TRUE((*sent)["context"].is_null());
  // Optional fields that were not given leave no key in the text. contains() asks without changing
  // the object, whereas indexing a missing key would add it.
  EXPECT_FALSE(sent->contains("inputsRevision"));
  EXPECT_FALSE(sent->contains("senderPseudo"));
}

TEST_F(MakerFixture, SubmitAnswersForEveryOutcomeOfTheService) {
  struct Case {
    const char* what;
    std::function<void(vz::test::MakerService&)> setup;
    bool closed_port;
    std::string status;
    std::optional<std::string> reason;
    std::size_t posts;
  };
  // The posts column tells the queued cases apart: a service that answers 500 or 403 was tried
  // once and gives "network", while a disabled service and a closed port see no post at all and
  // give "disabled" and "offline". In every queued case the call itself still succeeds.
  std::vector<Case> cases = {
      {"201", [](auto& m) { m.feedback_status(201); }, false, "sent", std::nullopt, 1},
      {"204", [](auto& m) { m.feedback_status(204); }, false, "sent", std::nullopt, 1},
      {"500", [](auto& m) { m.feedback_status(500); }, false, "queued", "network", 1},
      {"403", [](auto& m) { m.feedback_status(403); }, false, "queued", "network", 1},
      {"disabled", [](auto& m) { m.config(StubReply::json(200, R"({"enabled":false})")); }, false, "queued", "disabled", 0},
      {"offline", [](auto&) {}, true, "queued", "offline", 0},
  };
  for (auto& c : cases) {
    // A new stub for each case, so that its request count starts at zero. The fixture's own stub
    // only provides the key and the other settings here.
    vz::test::MakerService maker;
    c.setup(maker);
    MakerService m = service();
    m.base_url = c.closed_port ? "http://127.0.0.1:" + std::to_string(vz::test::closed_loopback_port()) : maker.base_url();
    // A queued case leaves its file behind, and the comparison with a single expected name below
    // would then fail for the next case.
    fs::remove_all(root() / "feedback-outbox");
    auto r = submit_feedback(m, envelope(R"({"type":"zr_feedback","message":"x","context":{"template":"a.sty"}})"));
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->reason, c.reason) << c.what;
    EXPECT_EQ(maker.requests_to("feedback").size(), c.posts) << c.what;
    auto left = outbox_names(root());
    if (c.status == "sent") {
      EXPECT_TRUE(left.empty()) << c.what;
    } else {
      ASSERT_EQ(left, std::vector<std::string>{r->id + ".json"}) << c.what;
      // The context is free-form JSON and has to reach the outbox unchanged.
      auto stored = vz::json::parse_ordered(vz::test::read_file(root() / "feedback-outbox" / left[0]));
      EXPECT_EQ((*stored)["context"]["template"], "a.sty");
    }
  }
}

TEST_F(MakerFixture, SubmitRefusesAnOversizedReportAndKeepsNothing) {
  maker_.config(StubReply::json(200, R"({"max_payload_kb":1})"));
  FeedbackEnvelope e = envelope(R"({"type":"bug"})");
  // 1300 letters already exceed the 1024 bytes that max_payload_kb 1 allows, whatever the other
  // fields add.
  e.message = std::string(1300, 'a');
  auto r = submit_feedback(service(), e);
  ASSERT_FALSE(r);
  // The byte count that follows in the message depends on the completed fields, so only the
  // beginning is compared.
  EXPECT_TRUE(r.error().starts_with("Le feedback dépasse la taille autorisée (1 Ko max, ")) << r.error();
  EXPECT_TRUE(outbox_names(root()).empty());
  // The machine identifier exists although the report was refused: the size is measured on the
  // completed envelope, and completing it needs the machine hash. The check still comes before
  // anything is stored.
  EXPECT_TRUE(fs::exists(root() / "feedback-machine-id"));
  EXPECT_TRUE(maker_.requests_to("feedback").empty());
}

TEST_F(MakerFixture, WithoutTheServiceSettingsNothingIsStoredOrSent) {
  // Pointers to members let one loop change each of the three settings in turn while the other two
  // stay as service() set them, so each refusal comes from that one setting.
  for (auto blank : {&MakerService::base_url, &MakerService::token, &MakerService::feedback_key}) {
    MakerService m = service();
    m.*blank = "";
    auto r = submit_feedback(m, envelope(R"({"type":"bug","message":"m"})"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("non configuré"), std::string::npos) << r.error();
  }
  // A token that is present but badly formed gets a message of its own, which names the expected
  // 24 letters.
  MakerService bad = service();
  bad.token = "short";
  EXPECT_NE(submit_feedback(bad, envelope(R"({"type":"bug"})")).error().find("24 lettres"), std::string::npos);
  EXPECT_TRUE(outbox_names(root()).empty());
  // No request of any kind was made, not even the one for the configuration: the settings are
  // checked first.
  EXPECT_TRUE(maker_.requests().empty());
  // Fetching the configuration does not fail without settings as a submission does. It answers the
  // defaults.
  MakerService none;
  EXPECT_EQ(vz::json::to_compact_text(to_json(fetch_feedback_config(none))),
            R"({"enabled":true,"maxPayloadKb":32,"minAppVersion":"0.0.0"})");
}

TEST_F(MakerFixture, FlushSendsStoredReportsOnlyOnceAndOnlyRealOnes) {
  fs::create_directories(root() / "feedback-outbox");
  // Writes the file directly instead of submitting, so the posts counted below come from the flush
  // alone.
  auto store = [&](const std::string& id) {
    FeedbackEnvelope e = envelope(R"({"type":"bug","message":"stocke"})");
    e.id = id;
    normalize_envelope(e, "0.1.5", "h");
    vz::test::write_file(root() / "feedback-outbox" / (id + ".json"), envelope_text(e));
  };
  store("first");
  store("second");
  // Only names ending in lowercase ".json" are candidates: notes.txt and upper.JSON are neither
  // sent, counted nor removed. The third file has the right extension but does not read as an
  // envelope, so it is counted as still queued and stays.
  vz::test::write_file(root() / "feedback-outbox" / "notes.txt", "x");
  vz::test::write_file(root() / "feedback-outbox" / "upper.JSON", "{}");
  vz::test::write_file(root() / "feedback-outbox" / "secret.json", "{\"ssh_key\":\"...\"}");  // no envelope
  // The first post gets 500 and the second 200, so a refused report must not end the flush.
  // Directory order decides which report is refused, hence counts below instead of names.
  maker_.feedback_statuses({500, 200});

  auto r = flush_feedback_outbox(service());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sent, 1u);
  EXPECT_EQ(r->stillQueued, 2u);  // the refused report and the file that is no report
  auto posts = maker_.requests_to("feedback");
  ASSERT_EQ(posts.size(), 2u);
  for (auto& p : posts) EXPECT_EQ(p.body.find("ssh_key"), std::string::npos);
  auto left = outbox_names(root());
  EXPECT_EQ(left.size(), 4u);  // one of first/second, notes.txt, upper.JSON, secret.json
  EXPECT_TRUE(std::count(left.begin(), left.end(), "secret.json"));
  EXPECT_EQ(vz::json::to_compact_text(to_json(*r)), R"({"sent":1,"stillQueued":2})");
}

TEST_F(MakerFixture, FlushWithoutOutboxOrWhileDisabledSendsNothing) {
  // A missing outbox is a success with both counts at zero, and the service is not even asked for
  // its configuration.
  auto empty = flush_feedback_outbox(service());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sent + empty->stillQueued, 0u);
  EXPECT_TRUE(maker_.requests().empty());

  // While disabled, a submission only stores its report. Each one gets its own generated id, so
  // two identical texts make two files, and the flush reports both as still queued.
  maker_.config(StubReply::json(200, R"({"enabled":false})"));
  ASSERT_EQ(submit_feedback(service(), envelope(R"({"type":"bug"})"))->reason, "disabled");
  ASSERT_EQ(submit_feedback(service(), envelope(R"({"type":"bug"})"))->reason, "disabled");
  auto r = flush_feedback_outbox(service());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sent, 0u);
  EXPECT_EQ(r->stillQueued, 2u);
  EXPECT_EQ(outbox_names(root()).size(), 2u);
  EXPECT_TRUE(maker_.requests_to("feedback").empty());
}

// The page address of a bug report carries the browser host's secret ("?s="): neither the outbox
// file nor what is sent keeps it.
TEST_F(MakerFixture, ThePageSecretStaysOutOfTheOutboxAndTheRequest) {
  // Disabling the service keeps the report in the outbox, where its stored text can be read.
  maker_.config(StubReply::json(200, R"({"enabled":false})"));
  auto r = submit_feedback(service(), envelope(R"({"type":"bug","message":"m",)"
                                                R"("context":{"url":"http://127.0.0.1:8123/?s=SECRETPAGE&vue=2#plan"}})"));
  ASSERT_TRUE(r) << r.error();
  const auto names = outbox_names(root());
  ASSERT_EQ(names.size(), 1u);
  const std::string stored = vz::test::read_file(root() / "feedback-outbox" / *names.begin());
  EXPECT_EQ(stored.find("SECRETPAGE"), std::string::npos) << stored;
  // Only the "s" parameter goes. "?s=...&vue=2#plan" becomes "?vue=2#plan", with the separator
  // closed up and the fragment kept.
  EXPECT_NE(stored.find("http://127.0.0.1:8123/?vue=2#plan"), std::string::npos) << stored;
}

// A report stored by an older version kept the page's secret in its address: the first flush writes
// the file again without it (every other field as it was), also when the service is not set up, a
// later one leaves the file alone, and the report is still delivered, without the secret.
TEST_F(MakerFixture, AStoredReportWithThePageSecretIsWrittenAgainWithoutIt) {
  const fs::path outbox = root() / "feedback-outbox";
  fs::create_directories(outbox);
  const fs::path old_form = outbox / "0f3c2a9e-7b1d-4c55-9a0e-2d6b8f1e4a77.json";
  // Works on a copy, since the flush rewrites the file and finally deletes it.
  fs::copy_file(vz::test::fixtures_dir() / "feedback" / "outbox-with-secret.json", old_form);
  const fs::path new_form = outbox / "plain.json";
  const std::string plain = R"({"id":"plain","type":"bug","context":{"url":"http://127.0.0.1:8123/?vue=1"}})";
  vz::test::write_file(new_form, plain);
  // Text alone cannot show whether a file was written again with the same content. A file replaced
  // by a newly created one gets another inode number, so an unchanged number shows that no
  // replacement took place. 0 means the file could not be examined.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t plain_inode = inode(new_form);
  // The exact text expected after the rewrite. Key order and the form of numbers such as 1.25 must
  // survive too, so the comparison is made byte for byte.
  const std::string scrubbed =
      R"({"id":"0f3c2a9e-7b1d-4c55-9a0e-2d6b8f1e4a77","type":"bug","createdAt":"2026-03-02T08:15:00+00:00",)"
      R"("appVersion":"0.1.4","inputsRevision":12,"senderPseudo":"M. Durand","machineHash":"a1b2c3d4e5f6",)"
      R"("context":{"screen":"planning","url":"http://127.0.0.1:8123/?vue=2#plan","zoom":1.25},)"
      R"("message":"Le PDF du 15/03 est vide"})";

  // With the token cleared the flush returns an error and sends nothing, yet the old file is
  // already rewritten: that step must come before the check of the settings.
  MakerService unset = service();
  unset.token.clear();
  auto first = flush_feedback_outbox(unset);
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().find("non configuré"), std::string::npos) << first.error();
  EXPECT_TRUE(maker_.requests().empty());
  EXPECT_EQ(vz::test::read_file(old_form), scrubbed);
  EXPECT_EQ(vz::test::read_file(new_form), plain);
  EXPECT_EQ(inode(new_form), plain_inode);

  const ino_t scrubbed_inode = inode(old_form);
  // The 503 keeps both reports in the outbox, so this second flush can show that a file already
  // rewritten is not replaced again.
  maker_.feedback_status(503);
  ASSERT_EQ(flush_feedback_outbox(service())->stillQueued, 2u);
  EXPECT_EQ(vz::test::read_file(old_form), scrubbed);
  EXPECT_EQ(inode(old_form), scrubbed_inode);

  maker_.feedback_status(200);
  auto r = flush_feedback_outbox(service());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sent, 2u);
  EXPECT_TRUE(outbox_names(root()).empty());
  auto posts = maker_.requests_to("feedback");
  // The stub's log covers the whole test: the rewritten report was posted once under 503 and once
  // under 200, which makes 2.
  EXPECT_EQ(std::count_if(posts.begin(), posts.end(), [&](auto& p) { return p.body == scrubbed; }), 2);
  for (auto& post : posts) EXPECT_EQ(post.body.find("K7wQ2pLx9vTz"), std::string::npos);
}

TEST_F(MakerFixture, OverlappingFlushesDeliverEachReportOnce) {
  // Queues six reports without sending them. The empty configuration set afterwards falls back to
  // enabled, which lets the flushes deliver.
  maker_.config(StubReply::json(200, R"({"enabled":false})"));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(submit_feedback(service(), envelope(R"({"type":"bug"})")));
  maker_.config(StubReply::json(200, "{}"));
  auto slow = StubReply::json(200, "{}");
  // The delay holds each post open for 100 ms, so the three flushes really overlap and could pick
  // up the same file.
  slow.head_delay = std::chrono::milliseconds(100);
  maker_.feedback(slow);
  std::atomic<unsigned> sent{0};
  std::vector<std::thread> flushes;
  for (int t = 0; t < 3; ++t)
    flushes.emplace_back([&] {
      // How the six reports are shared among the threads is left open; only the sum is fixed.
      if (auto r = flush_feedback_outbox(service())) sent += r->sent;
    });
  for (auto& t : flushes) t.join();
  EXPECT_EQ(sent.load(), 6u);
  // The sum above shows that no report was counted by two flushes, and this count that none was
  // posted twice.
  EXPECT_EQ(maker_.requests_to("feedback").size(), 6u);
  EXPECT_TRUE(outbox_names(root()).empty());
}

TEST(FeedbackConfig, EachKeyFallsBackOnItsOwn) {
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::string defaults = R"({"enabled":true,"maxPayloadKb":32,"minAppVersion":"0.0.0"})";
  // A value of the wrong type costs only its own key its value: 64.0, -1 and "64" each give the
  // default 32, while 0 is a valid limit and stays. 4294967297 is 2^32 + 1 and keeps its low 32
  // bits, which gives 1. A top level that is no object gives all the defaults.
  std::vector<Case> cases = {
      {R"({"enabled":false})", R"({"enabled":false,"maxPayloadKb":32,"minAppVersion":"0.0.0"})"},
      {R"({"enabled":"false"})", defaults},
      {R"({"max_payload_kb":64,"extra":1})", R"({"enabled":true,"maxPayloadKb":64,"minAppVersion":"0.0.0"})"},
      {R"({"max_payload_kb":64.0})", defaults},
      {R"({"max_payload_kb":-1})", defaults},
      {R"({"max_payload_kb":"64"})", defaults},
      {R"({"max_payload_kb":0})", R"({"enabled":true,"maxPayloadKb":0,"minAppVersion":"0.0.0"})"},
      {R"({"max_payload_kb":4294967297})", R"({"enabled":true,"maxPayloadKb":1,"minAppVersion":"0.0.0"})"},
      {R"({"min_app_version":""})", R"({"enabled":true,"maxPayloadKb":32,"minAppVersion":""})"},
      {R"([{"enabled":false}])", defaults},
  };
  for (auto& c : cases) {
    auto v = vz::json::parse_ordered(c.body);
    // The text itself must parse, so that a difference below comes from the configuration rules
    // and not from the JSON reader.
    ASSERT_TRUE(v) << c.body;
    EXPECT_EQ(vz::json::to_compact_text(to_json(parse_feedback_config(*v))), c.expected) << c.body;
  }
}

TEST_F(MakerFixture, ConfigFetchFallsBackToDefaults) {
  const std::string defaults = R"({"enabled":true,"maxPayloadKb":32,"minAppVersion":"0.0.0"})";
  // The status counts before the body: a 404 carrying a well-formed "enabled":false must not
  // switch feedback off. A body that is not JSON gives the defaults as well.
  for (auto reply : {StubReply::json(404, R"({"enabled":false})"), StubReply::json(500, "{}"), StubReply::json(200, ""),
                     StubReply::text(200, "enabled=false")}) {
    maker_.config(reply);
    EXPECT_EQ(vz::json::to_compact_text(to_json(fetch_feedback_config(service()))), defaults);
  }
  maker_.config(StubReply::json(200, R"({"enabled":false,"max_payload_kb":8})"));
  auto c = fetch_feedback_config(service());
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(c.max_payload_kb, 8u);
  EXPECT_TRUE(maker_.requests_to("feedback-config.json").back().body.empty());
}

}  // namespace

namespace {

// A workspace root that does not exist yet, with a ".zrgen" in the working folder: the reports and
// the machine identifier go there.
TEST(FeedbackStorage, FallsBackToTheWorkingFoldersZrgen) {
  vz::test::TempDir tmp;
  fs::create_directories(tmp / ".zrgen");
  const fs::path before = fs::current_path();
  // The working folder and the active root belong to the whole process. Both are put back below
  // before the first ASSERT, because a failed ASSERT leaves the test at once and later tests would
  // inherit them.
  fs::current_path(tmp.path());
  vz::shared::set_active_root(tmp / "absent" / ".zrgen");
  vz::test::MakerService maker;
  // A refusing service keeps the report on disk, so that its place can be checked.
  maker.feedback_status(503);
  MakerService m;
  m.base_url = maker.base_url();
  m.token = vz::test::MakerService::kToken;
  m.feedback_key = vz::test::MakerService::kKey;
  auto r = submit_feedback(m, envelope(R"({"type":"zr_request","message":"Des fractions"})"));
  vz::shared::reset_active_root_for_tests();
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->reason, "network");
  EXPECT_TRUE(fs::exists(tmp / ".zrgen" / "feedback-outbox" / (r->id + ".json")));
  EXPECT_TRUE(fs::exists(tmp / ".zrgen" / "feedback-machine-id"));
  // Falling back must not create the missing root on the way.
  EXPECT_FALSE(fs::exists(tmp / "absent"));
}

}  // namespace
