// Every provider row against a local stand-in speaking each service's wire format.
#include <map>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <thread>

#include "core/llm/provider.hpp"
#include "core/util/log.hpp"
#include "tests/support/stub_http.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace vz::llm;
using vz::test::StubReply;
using vz::test::StubRequest;
using vz::test::StubServer;
using namespace std::chrono_literals;

// Objects at namespace scope in one file are initialised in the order of their definitions. This
// key and the bodies below go into kOwnFormats and then kServices, so they must stay above both.
// The tests also search request bodies, error texts and logs for this value.
const std::string kKey = "sk-test-4f9a2c";

// What differs between the services.
struct Service {
  const char* id;
  ProviderKind kind;
  const char* base_path;          // the stand-in's address + this = the configured base URL
  const char* chat_target;        // where a completion for model "m1" goes
  const char* models_target;
  const char* key_header;         // nullptr: no key sent
  std::string key_value;
  std::string ok_body;            // an answer whose text is "Bonjour"
  const char* ok_model;           // model reported for it
  const char* ok_finish;
  TokenUsage ok_usage;
  std::string models_body;        // lists "b" then "a"
  // A function rather than a fixed body, so that a test can wrap its own message in the service's
  // error format.
  std::string (*error_body)(const std::string& message);
  std::string exact_body;         // request body for kStandardOptions and kStandardTurns
};

// The message is pasted in without escaping, here and in the four helpers below, so callers must
// pass text free of quotes, backslashes and line breaks.
std::string openai_error(const std::string& m) {
  return R"({"error":{"message":")" + m + R"(","type":"invalid_request_error","param":null,"code":null}})";
}
std::string compat_error(const std::string& m) { return R"({"error":{"message":")" + m + R"(","code":"x"}})"; }
std::string anthropic_error(const std::string& m) {
  return R"({"type":"error","error":{"type":"authentication_error","message":")" + m + R"("}})";
}
std::string gemini_error(const std::string& m) {
  return R"({"error":{"code":400,"message":")" + m + R"(","status":"INVALID_ARGUMENT"}})";
}
// Ollama's error is a bare string where the other services send an object with a message.
std::string ollama_error(const std::string& m) { return R"({"error":")" + m + R"("})"; }

// The answer names "m1-2024" although the request asks for "m1", so a test can tell which of the
// two the provider reports.
const std::string kOpenAiOk =
    R"({"id":"chatcmpl-1","object":"chat.completion","model":"m1-2024","choices":[{"index":0,)"
    R"("message":{"role":"assistant","content":"Bonjour"},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})";
// Listed out of alphabetical order, so a provider that sorted the ids would be noticed. The
// entries also carry differing extra fields, which must not matter.
const std::string kListB_A = R"({"object":"list","data":[{"id":"b","object":"model"},{"id":"a","created":1}]})";
// Compared as text, so the order of the fields counts. The temperature comes from 0.7f and must be
// written 0.7, not 0.699999988 as a plain widening to double would give.
const std::string kOpenAiBody =
    R"({"model":"m1","messages":[{"role":"system","content":"S"},{"role":"user","content":"U é"}],)"
    R"("temperature":0.7,"max_tokens":100,"stop":["FIN"],"stream":false,"response_format":{"type":"json_object"}})";

// The services with a wire format of their own (and OpenAI, whose errors read its own way); every
// other OpenAI-format row is served as below, from its row.
const Service kOwnFormats[] = {
    {"openai", ProviderKind::OpenAI, "/v1", "/v1/chat/completions", "/v1/models", "Authorization",
     "Bearer " + kKey, kOpenAiOk, "m1-2024", "stop", {3, 2, 5}, kListB_A, openai_error, kOpenAiBody},
    {"anthropic", ProviderKind::Anthropic, "/v1", "/v1/messages", "/v1/models", "x-api-key", kKey,
     R"({"id":"msg_1","type":"message","role":"assistant","model":"m1-2024","content":[{"type":"text","text":"Bon"},)"
     R"({"type":"tool_use","id":"t"},{"type":"text","text":"jour"}],"stop_reason":"end_turn",)"
     R"("usage":{"input_tokens":3,"output_tokens":2}})",
     "m1-2024", "end_turn", {3, 2, 5}, kListB_A, anthropic_error,
     R"({"model":"m1","max_tokens":100,"system":"S","messages":[{"role":"user","content":"U é"}],)"
     R"("temperature":0.7,"stop_sequences":["FIN"],"stream":false})"},
    {"gemini", ProviderKind::Gemini, "/v1beta", "/v1beta/models/m1:generateContent", "/v1beta/models",
     "x-goog-api-key", kKey,
     R"({"candidates":[{"content":{"parts":[{"text":"Bon"},{"text":"jour"}],"role":"model"},"finishReason":"STOP"},)"
     R"({"content":{"parts":[{"text":"z"}]}}],"usageMetadata":{"promptTokenCount":3,"candidatesTokenCount":2,)"
     R"("totalTokenCount":5}})",
     "m1", "STOP", {3, 2, 5}, R"({"models":[{"name":"models/b","version":"1"},{"name":"a"}]})", gemini_error,
     R"({"contents":[{"role":"user","parts":[{"text":"U é"}]}],"systemInstruction":{"parts":[{"text":"S"}]},)"
     R"("generationConfig":{"temperature":0.7,"maxOutputTokens":100,"responseMimeType":"application/json",)"
     R"("stopSequences":["FIN"]}})"},
    {"ollama", ProviderKind::Ollama, "", "/api/chat", "/api/tags", nullptr, "",
     R"({"model":"m1-2024","created_at":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":"Bonjour"},)"
     R"("done":true,"done_reason":"stop","prompt_eval_count":3,"eval_count":2})",
     "m1-2024", "stop", {3, 2, 5}, R"({"models":[{"name":"b","size":1},{"name":"a","digest":"x"}]})", ollama_error,
     R"({"model":"m1","messages":[{"role":"system","content":"S"},{"role":"user","content":"U é"}],)"
     R"("stream":false,"options":{"temperature":0.7,"num_predict":100,"stop":["FIN"]}})"},
};

// Every row's service, in row order: an OpenAI-format row without its own entry above is reached at its
// address's path, with a bearer key, and answers as OpenAI does.
std::vector<Service> services() {
  std::vector<Service> out;
  for (const auto& row : provider_rows()) {
    // Looks for an entry by kind through the member pointer; when there is one it is used as it
    // stands and nothing is derived from the row.
    auto own = std::ranges::find(kOwnFormats, row.kind, &Service::kind);
    if (own != std::end(kOwnFormats)) {
      out.push_back(*own);
      continue;
    }
    if (!row.openai_format) continue;  // a wire format of its own and no entry: EveryRowIsServed says so
    const std::string_view url = row.base_url;
    const auto host = url.find("://");
    // The search starts three characters past the position of "://", beyond its own slashes, so
    // the first slash found opens the path. With "://" at 5 it starts at 8. An address without a
    // path leaves npos and gives an empty base path.
    const auto path = host == std::string_view::npos ? std::string_view::npos : url.find('/', host + 3);
    // Service keeps bare pointers to these texts. A deque leaves its elements where they are when
    // one is added at the end; a vector could move them and leave the earlier pointers, and the
    // references below, dangling.
    static std::deque<std::string> texts;  // the paths, alive (and in place) as long as the services
    const std::string& base = texts.emplace_back(path == std::string_view::npos ? "" : std::string(url.substr(path)));
    const std::string& chat = texts.emplace_back(base + "/chat/completions");
    const std::string& models = texts.emplace_back(base + "/models");
    // The id is passed on as a C string, so the characters behind row.id must end with a zero, as
    // those of a literal do. These services write errors with compat_error and share OpenAI's
    // answer, listing and expected request.
    out.push_back({row.id.data(), row.kind, base.c_str(), chat.c_str(), models.c_str(), "Authorization", "Bearer " + kKey,
                   kOpenAiOk, "m1-2024", "stop", {3, 2, 5}, kListB_A, compat_error, kOpenAiBody});
  }
  return out;
}
// Filled during static initialisation, so provider_rows() has to work that early. The definition
// must also come after every constant that services() copies.
const std::vector<Service> kServices = services();

// Which error texts a service gives: those of its wire format.
std::string error_family(const Service& s) {
  // Absent for a row with a wire format of its own, whose id is then its family. Otherwise the
  // openai_errors flag separates "openai" from "openai-format". Each name returned here needs an
  // entry in the texts of every Failure.
  const auto& format = provider_row(s.kind).openai_format;
  if (!format) return s.id;
  return format->openai_errors ? "openai" : "openai-format";
}

// services() passes silently over a row it cannot serve, which would simply drop that row from the
// parameterised tests. This check turns the gap into a failure.
TEST(Services, EveryRowIsServed) {
  for (auto k : provider_kinds())
    EXPECT_TRUE(std::ranges::find(kServices, k, &Service::kind) != kServices.end()) << provider_id(k) << " has no stand-in";
}

const std::vector<ChatMessage> kTurns = {{ChatRole::System, "S"}, {ChatRole::User, "U é"}};

// Sets an option of each sort so that the exact bodies show where each one ends up. JSON mode
// becomes response_format for OpenAI and responseMimeType for Gemini, while the bodies for
// Anthropic and Ollama have no field for it.
CompletionOptions standard_options() {
  CompletionOptions o;
  o.temperature = 0.7f;
  o.max_tokens = 100;
  o.stop = {"FIN"};
  o.json_mode = true;
  o.stream = true;  // ignored by complete()
  return o;
}

std::unique_ptr<LlmProvider> make(const Service& s, const std::string& base, std::uint64_t timeout_ms = 5000,
                                  std::size_t max_bytes = kDefaultMaxResponseBytes) {
  ProviderConfig cfg{.kind = s.kind, .api_key = kKey, .base_url = base + s.base_path, .timeout_ms = timeout_ms,
                     .allow_loopback_http = true, .max_response_bytes = max_bytes};
  auto p = create_provider(std::move(cfg));
  EXPECT_TRUE(p) << p.error().text();
  return std::move(*p);
}

// Each TEST_P below runs once for each service in kServices.
class EachProvider : public ::testing::TestWithParam<Service> {};

TEST_P(EachProvider, CompletionSendsTheServiceRequestAndReadsTheAnswer) {
  const Service& s = GetParam();
  StubServer server;
  server.reply(StubReply::json(200, s.ok_body));
  auto p = make(s, server.url());
  EXPECT_EQ(p->name(), s.id);
  auto r = p->complete("m1", kTurns, standard_options());
  ASSERT_TRUE(r) << r.error().text();
  // For Anthropic this takes joining: "Bon" and "jour" are two text blocks with a tool_use block
  // between them that must be skipped. Gemini's text is also in two parts, and its second
  // candidate, "z", must be left out.
  EXPECT_EQ(r->content, "Bonjour");
  // Taken from the answer where it names a model. Gemini's answer here has none, so its expected
  // value is the requested "m1".
  EXPECT_EQ(r->model, s.ok_model);
  EXPECT_EQ(r->finish_reason, s.ok_finish);
  // Anthropic and Ollama send no total in these answers; it has to be the sum, 3 + 2 = 5.
  EXPECT_EQ(r->usage, s.ok_usage);

  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, s.chat_target);  // the key never travels in the address
  EXPECT_EQ(log[0].body, s.exact_body);
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  if (s.key_header) {
    EXPECT_EQ(log[0].header(s.key_header), s.key_value);
  } else {
    // make() configured a key for this service as well, so this shows that it is held back, not
    // merely missing.
    EXPECT_FALSE(log[0].header("Authorization"));
  }
  EXPECT_EQ(log[0].body.find(kKey), std::string::npos);
}

TEST_P(EachProvider, ModelListingInTheServiceOrder) {
  const Service& s = GetParam();
  StubServer server;
  server.reply(StubReply::json(200, s.models_body));
  auto p = make(s, server.url());
  auto ids = p->list_models();
  ASSERT_TRUE(ids) << ids.error().text();
  // Gemini's listing names "models/b" and "a": the prefix is removed where present and a name
  // without it is left alone.
  EXPECT_EQ(*ids, (std::vector<std::string>{"b", "a"}));
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, s.models_target);
  if (s.key_header) {
    EXPECT_EQ(log[0].header(s.key_header), s.key_value);
  }
}

// One row per failure; `texts` gives the expected error text per wire format (error_family).
struct Failure {
  const char* what;
  StubReply reply;
  std::map<std::string, std::string, std::less<>> texts;
  bool refused = false;
  std::uint64_t request_timeout = 0;
  std::size_t max_bytes = kDefaultMaxResponseBytes;
};

std::vector<Failure> failures() {
  std::vector<Failure> out;
  // For Ollama these texts hold the raw body, not the message inside it, and no status gets a kind
  // of its own: a 401 reads as an API error followed by {"error":"boom"}.
  const std::string ollama_body = ollama_error("boom");
  // Replies are built per service in the test (each service writes errors its own way); here the status.
  out.push_back({"401", StubReply::json(401, ""),
                 {{"openai", "Authentication failed: boom"}, {"anthropic", "Authentication failed: boom"}, {"gemini", "Authentication failed: boom"}, {"openai-format", "Authentication failed: boom"}, {"ollama", "API error (401): " + ollama_body}}});
  // This status divides the services: Gemini and the other OpenAI-format rows treat it as failed
  // authentication, OpenAI and Anthropic as a general API error.
  out.push_back({"403", StubReply::json(403, ""),
                 {{"openai", "API error (403): boom"}, {"anthropic", "API error (403): boom"}, {"gemini", "Authentication failed: boom"}, {"openai-format", "Authentication failed: boom"}, {"ollama", "API error (403): " + ollama_body}}});
  out.push_back({"429 without delay", StubReply::json(429, ""),
                 {{"openai", "Rate limited: retry later"}, {"anthropic", "Rate limited: retry later"}, {"gemini", "Rate limited: retry later"}, {"openai-format", "Rate limited: retry later"}, {"ollama", "API error (429): " + ollama_body}}});
  // The header's seconds end up in the text, so 7 reads "retry after 7 seconds"; without the
  // header, as in the entry before, it is "retry later". Ollama's text is the same with and
  // without it.
  out.push_back({"429 with delay", StubReply::json(429, "").with_header("Retry-After", "7"),
                 {{"openai", "Rate limited: retry after 7 seconds"}, {"anthropic", "Rate limited: retry after 7 seconds"}, {"gemini", "Rate limited: retry after 7 seconds"}, {"openai-format", "Rate limited: retry after 7 seconds"}, {"ollama", "API error (429): " + ollama_body}}});
  out.push_back({"500", StubReply::json(500, ""),
                 {{"openai", "API error (500): boom"}, {"anthropic", "API error (500): boom"}, {"gemini", "API error (500): boom"}, {"openai-format", "API error (500): boom"}, {"ollama", "API error (500): " + ollama_body}}});
  return out;
}

TEST_P(EachProvider, StatusFailuresMapToTheirKindAndText) {
  const Service& s = GetParam();
  // Taken by copy because the body of the reply is replaced for each service.
  for (auto f : failures()) {
    const std::string family = error_family(s);
    // Must end the test here: the comparisons below use the result of find() without looking at it
    // again.
    ASSERT_TRUE(f.texts.contains(family)) << s.id << " has no text for " << f.what;
    StubServer server;
    f.reply.pieces = {s.error_body("boom")};
    server.reply(f.reply);
    auto p = make(s, server.url());
    auto r = p->complete("m1", kTurns, {});
    ASSERT_FALSE(r) << f.what;
    EXPECT_EQ(r.error().text(), f.texts.find(family)->second) << s.id << " " << f.what;
    // The receiver half of the pair is a temporary that lives until this statement ends, so it
    // exists for the whole call. Nobody reads from it, which is fine because a failing status
    // produces no piece to wait for. The text must match that of complete().
    auto st = p->stream("m1", kTurns, {}, make_text_channel(4).first);
    ASSERT_FALSE(st) << f.what;
    EXPECT_EQ(st.error().text(), f.texts.find(family)->second) << s.id << " stream " << f.what;
  }
}

TEST_P(EachProvider, TransportFailuresMapToTheirKindAndText) {
  const Service& s = GetParam();
  // Ollama runs on the user's own machine, so an unreachable service gets its own advice in
  // complete() and stream(), and different words again in list_models().
  const bool ollama = s.kind == ProviderKind::Ollama;
  {  // nothing listening
    auto p = make(s, "http://127.0.0.1:" + std::to_string(vz::test::closed_loopback_port()));
    auto r = p->complete("m1", kTurns, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), ollama ? "Provider not configured: Ollama not running. Start with 'ollama serve'"
                                       : "Network error: Connection failed");
    auto st = p->stream("m1", kTurns, {}, make_text_channel(4).first);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), r.error().text());
    auto list = p->list_models();
    ASSERT_FALSE(list);
    if (ollama)
      EXPECT_TRUE(list.error().text().starts_with("Network error: Failed to connect to Ollama: ")) << list.error().text();
    else
      EXPECT_EQ(list.error().text(), "Network error: Connection failed");
  }
  {  // time-out: the request's own, else the provider's
    StubServer server;
    StubReply slow = StubReply::json(200, s.ok_body);
    // Far longer than both limits used below, 250 and 600 ms, so neither call can see the answer
    // before it gives up.
    slow.head_delay = 3s;
    server.reply(slow);
    auto p = make(s, server.url(), /*timeout_ms=*/600);
    CompletionOptions o;
    o.timeout_ms = 250;
    auto r = p->complete("m1", kTurns, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Request timeout after 250ms");
    // Default options carry no limit of their own, so the 600 ms given to make() apply. The number
    // in the text tells which limit was used.
    auto r2 = p->complete("m1", kTurns, {});
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().text(), "Request timeout after 600ms");
  }
  {  // malformed body with status 200
    StubServer server;
    // Cut off in the middle of a value. What follows the prefix is left unchecked below, as it
    // depends on the details of the parse failure.
    server.reply(StubReply::json(200, R"({"choices": [ {"message": )"));
    auto p = make(s, server.url());
    auto r = p->complete("m1", kTurns, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LlmErrorKind::Parse);
    EXPECT_TRUE(r.error().text().starts_with("Failed to parse response: ")) << r.error().text();
  }
  {  // oversized body
    StubServer server;
    std::string big = s.ok_body;
    // Inserted just before the closing brace, so the body remains valid JSON and its size, over
    // 8000 bytes against a limit of 4096, is the reason for the failure.
    big.insert(big.size() - 1, ",\"pad\":\"" + std::string(8000, 'x') + "\"");
    server.reply(StubReply::json(200, big));
    auto p = make(s, server.url(), 5000, /*max_bytes=*/4096);
    auto r = p->complete("m1", kTurns, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Network error: réponse de plus de 4096 octets");
  }
}

TEST_P(EachProvider, MissingKeySendsNothing) {
  const Service& s = GetParam();
  if (s.kind == ProviderKind::Ollama) GTEST_SKIP() << "Ollama needs no key";
  StubServer server;
  server.reply(StubReply::json(200, s.ok_body));
  std::string var(api_key_variable(s.kind));
  // Removes the variable for this test, since a key in the environment of the person running it
  // would otherwise be picked up.
  vz::test::ScopedEnv env(var, std::nullopt);
  // Built directly because make() would supply a key. Creating the provider still succeeds; the
  // missing key shows in is_configured() and in each call.
  auto p = create_provider({.kind = s.kind, .base_url = server.url() + s.base_path, .allow_loopback_http = true});
  ASSERT_TRUE(p);
  EXPECT_FALSE((*p)->is_configured());
  auto [tx, rx] = make_text_channel(4);
  // The elements of a braced list are evaluated from left to right, so the three calls run in this
  // order. Each one must fail, since error() is taken without a check. The text names the variable
  // to set, for example OPENAI_API_KEY.
  for (const auto& text : {(*p)->complete("m1", kTurns, {}).error().text(),
                           (*p)->stream("m1", kTurns, {}, std::move(tx)).error().text(),
                           (*p)->list_models().error().text()})
    EXPECT_EQ(text, "Provider not configured: " + var + " not set");
  // Returns at once because stream() took the sender and let go of it on the failure path. A
  // sender kept alive there would leave this line waiting.
  EXPECT_FALSE(rx.receive());  // the sender was released without a piece
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_P(EachProvider, KeyEchoedByTheServiceNeverReachesTheErrorText) {
  const Service& s = GetParam();
  if (!s.key_header) GTEST_SKIP() << "no key";
  StubServer server;
  // The service repeats the key in its own message, which then goes through the same path as any
  // other error text.
  server.reply(StubReply::json(401, s.error_body("Incorrect API key provided: " + kKey)));
  auto p = make(s, server.url());
  auto r = p->complete("m1", kTurns, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().find(kKey), std::string::npos) << r.error().text();
  // The key alone is replaced by "***"; the words around it stay, so the user still learns what
  // was wrong.
  EXPECT_NE(r.error().text().find("Incorrect API key provided: ***"), std::string::npos) << r.error().text();
}

// GoogleTest accepts letters, digits and underscores in these names, so a row's id must do without
// other characters and be unique.
INSTANTIATE_TEST_SUITE_P(Services, EachProvider, ::testing::ValuesIn(kServices),
                         [](const auto& info) { return std::string(info.param.id); });

// ---- streamed completions ----

const Service& service(ProviderKind k) {
  for (const auto& s : kServices)
    if (s.kind == k) return s;
  return kServices[0];
}

struct StreamRun {
  // Starts as an error, so a run that did not store its result cannot pass for a success.
  LlmResult<LlmResponse> result = std::unexpected(LlmError{});
  std::vector<std::string> pieces;
};

// Calls stream() on this thread while another one reads. Both are needed at once: with room for 2
// pieces, a stream of three would block on its third send if reading began afterwards.
StreamRun run_stream(LlmProvider& p, CompletionOptions o = {}, std::size_t capacity = 2) {
  auto [tx, rx] = make_text_channel(capacity);
  StreamRun run;
  std::thread reader([&run, rx = std::move(rx)]() mutable {
    while (auto piece = rx.receive()) run.pieces.push_back(*piece);
  });
  // The sender is given away, so the channel ends when the call lets go of it, which is what lets
  // the reader's loop finish and join() return.
  run.result = p.stream("m1", kTurns, o, std::move(tx));
  // Must come before run is returned: the reader writes run.pieces through a reference to this
  // local object.
  reader.join();
  return run;
}

struct WireStream {
  ProviderKind kind;
  std::vector<std::string> pieces;      // what the stand-in writes, each piece on its own
  std::vector<std::string> expected;    // what the receiver gets
  std::string content;
  std::optional<std::string> finish;
  // Expected for Ollama alone. The streams of OpenAI and of the first Anthropic case carry token
  // counts too, yet the result is to have none.
  std::optional<TokenUsage> usage;
};

TEST(ProviderStreams, PiecesArriveInOrderAcrossNetworkChunks) {
  // The cuts fall between the two bytes of an "é" inside a JSON string, so a piece must wait for
  // its whole line. OpenAI's empty first content is passed on as a piece, while Ollama's empty
  // contents are not. Lines that are not JSON are skipped, and "AFTER", placed behind the end
  // marker, must not show up. The second Anthropic case has no stop reason and ends up with
  // "end_turn".
  const WireStream cases[] = {
      {ProviderKind::OpenAI,
       {": keep-alive\n\n", "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"Bon\"}}]}\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"jour \xC3",
        "\xA9t\xC3\xA9\"},\"finish_reason\":\"stop\"}]}\n\n",
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":2,\"total_tokens\":3}}\n\n"
        "data: [DONE]\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"AFTER\"}}]}\n\n"},
       {"", "Bon", "jour \xC3\xA9t\xC3\xA9"}, "Bonjour \xC3\xA9t\xC3\xA9", "stop", std::nullopt},
      {ProviderKind::Anthropic,
       {"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg\",\"model\":\"x\","
        "\"usage\":{\"input_tokens\":5,\"output_tokens\":1}}}\n\n",
        "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
        "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\nevent: ping\ndata: {\"type\": \"ping\"}\n\n",
        "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"Bon\"}}\n\nevent: content_block_delta\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"jour \xC3",
        "\xA9t\xC3\xA9\"}}\n\n",
        "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"},"
        "\"usage\":{\"output_tokens\":15}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"},
       {"Bon", "jour \xC3\xA9t\xC3\xA9"}, "Bonjour \xC3\xA9t\xC3\xA9", "max_tokens", std::nullopt},
      {ProviderKind::Anthropic,
       {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"ok\"}}\n\n",
        "data: not json\n\ndata: [DONE]\n\ndata: {\"type\":\"message_stop\"}\n\n"},
       {"ok"}, "ok", "end_turn", std::nullopt},
      {ProviderKind::Ollama,
       {"{\"model\":\"x\",\"message\":{\"role\":\"assistant\",\"content\":\"Bon\"},\"done\":false}\n{\"message\":"
        "{\"role\":\"assistant\",\"content\":\"\"},\"done\":false}\nnot json\n{\"message\":{\"role\":\"assistant\","
        "\"content\":\"jour \xC3",
        "\xA9t\xC3\xA9\"},\"done\":false}\n",
        "{\"model\":\"x\",\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true,\"done_reason\":\"stop\","
        "\"prompt_eval_count\":10,\"eval_count\":20}\n{\"message\":{\"role\":\"assistant\",\"content\":\"AFTER\"},"
        "\"done\":false}\n"},
       {"Bon", "jour \xC3\xA9t\xC3\xA9"}, "Bonjour \xC3\xA9t\xC3\xA9", "stop", TokenUsage{10, 20, 30}},
  };
  for (const auto& c : cases) {
    const Service& s = service(c.kind);
    StubServer server;
    // Ollama streams one JSON object per line, the other two send server-sent events.
    StubReply reply = c.kind == ProviderKind::Ollama ? StubReply::ndjson(c.pieces) : StubReply::event_stream(c.pieces);
    // The pause keeps the pieces apart on the network; sent back to back they could arrive joined,
    // and the cut inside a character would go untested.
    reply.chunk_delay = 10ms;
    server.reply(reply);
    auto p = make(s, server.url());
    auto run = run_stream(*p);
    ASSERT_TRUE(run.result) << s.id << ": " << run.result.error().text();
    EXPECT_EQ(run.pieces, c.expected) << s.id;
    EXPECT_EQ(run.result->content, c.content) << s.id;
    // A streamed result reports the model that was asked for, even where the stream names another:
    // Anthropic's and Ollama's lines say "x".
    EXPECT_EQ(run.result->model, "m1") << s.id;
    EXPECT_EQ(run.result->finish_reason, c.finish) << s.id;
    EXPECT_EQ(run.result->usage, c.usage) << s.id;
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].body.find("\"stream\":true"), std::string::npos) << s.id << " " << log[0].body;
  }
}

TEST(ProviderStreams, ServicesWithoutWireStreamingSendOnePiece) {
  for (auto kind : {ProviderKind::Gemini, ProviderKind::Mistral, ProviderKind::OpenRouter}) {
    const Service& s = service(kind);
    StubServer server;
    server.reply(StubReply::json(200, s.ok_body));
    auto p = make(s, server.url());
    auto run = run_stream(*p);
    ASSERT_TRUE(run.result) << s.id << ": " << run.result.error().text();
    EXPECT_EQ(run.pieces, (std::vector<std::string>{"Bonjour"})) << s.id;
    EXPECT_EQ(run.result->content, "Bonjour");
    EXPECT_EQ(server.requests().at(0).body.find("\"stream\":true"), std::string::npos);
  }
}

TEST(ProviderStreams, BrokenOrStalledStreamIsAStreamingError) {
  for (auto kind : {ProviderKind::OpenAI, ProviderKind::Anthropic, ProviderKind::Ollama}) {
    const Service& s = service(kind);
    std::string line = kind == ProviderKind::Ollama
                           ? "{\"message\":{\"role\":\"assistant\",\"content\":\"Bon\"},\"done\":false}\n"
                       : kind == ProviderKind::OpenAI
                           ? "data: {\"choices\":[{\"delta\":{\"content\":\"Bon\"}}]}\n\n"
                           : "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Bon\"}}\n\n";
    {
      StubServer server;
      // Two good lines and then a broken connection. There is no end marker, so the text received
      // so far must not be taken for a complete answer.
      StubReply cut = StubReply::event_stream({line, line});
      cut.cut = true;
      server.reply(cut);
      auto p = make(s, server.url());
      auto run = run_stream(*p);
      ASSERT_FALSE(run.result) << s.id;
      EXPECT_EQ(run.result.error().kind, LlmErrorKind::Streaming) << s.id << " " << run.result.error().text();
      EXPECT_EQ(run.pieces, (std::vector<std::string>{"Bon", "Bon"})) << s.id;  // pieces sent stay sent
    }
    {
      StubServer server;
      StubReply stall = StubReply::event_stream({line, line});
      // The pieces are 3 s apart and the request allows 400 ms, which overrides the provider's
      // 5000. A limit reached while the stream is running counts as Streaming, unlike the time-out
      // of a completion whose answer has not begun.
      stall.chunk_delay = 3s;
      server.reply(stall);
      auto p = make(s, server.url(), 5000);
      CompletionOptions o;
      o.timeout_ms = 400;
      auto run = run_stream(*p, o);
      ASSERT_FALSE(run.result) << s.id;
      EXPECT_EQ(run.result.error().kind, LlmErrorKind::Streaming) << s.id << " " << run.result.error().text();
    }
    {
      StubServer server;
      // The second piece has no line feed, so the reader has to give up once 1000 bytes are
      // exceeded instead of collecting on. The configuration is written out here because make()
      // has no parameter for the line bound.
      server.reply(StubReply::event_stream({line, std::string(3000, 'x')}));
      ProviderConfig cfg{.kind = kind, .api_key = kKey, .base_url = server.url() + s.base_path,
                         .allow_loopback_http = true, .max_line_bytes = 1000};
      auto p = create_provider(cfg);
      ASSERT_TRUE(p);
      auto run = run_stream(**p);
      ASSERT_FALSE(run.result) << s.id;
      EXPECT_EQ(run.result.error().text(), "Streaming error: stream line longer than 1000 bytes") << s.id;
    }
  }
}

TEST(ProviderStreams, GoneReceiverEndsTheCallAsSuccess) {
  const Service& s = service(ProviderKind::OpenAI);
  StubServer server;
  server.reply(StubReply::event_stream({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n",
                                        "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"}));
  auto p = make(s, server.url());
  auto [tx, rx] = make_text_channel(4);
  // Closed before the call, so the very first send is refused. A receiver that has gone is the
  // caller's choice to stop and not a failure of the service.
  rx.close();
  auto r = p->stream("m1", kTurns, {}, std::move(tx));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->content, "a");  // the refused piece is kept, nothing after it is read
}

// ---- request details ----

TEST(OpenAIRequests, ReasoningModelsGetTheirOwnTokenFieldAndNoTemperature) {
  const Service& s = service(ProviderKind::OpenAI);
  StubServer server;
  server.reply(StubReply::json(200, s.ok_body));
  auto p = make(s, server.url());
  // Both options are set for all four models, so a field missing from a body was left out by the
  // provider. The first three get max_completion_tokens and lose the temperature; "gpt-4o" keeps
  // max_tokens and 0.7.
  CompletionOptions o;
  o.temperature = 0.7f;
  o.max_tokens = 1500;
  for (const char* model : {"o1", "o3-mini", "o4-mini", "gpt-4o"}) ASSERT_TRUE(p->complete(model, kTurns, o));
  auto log = server.requests();
  const std::string turns = R"("messages":[{"role":"system","content":"S"},{"role":"user","content":"U é"}])";
  // The log is in the order of the calls, so its indices follow the list of models above.
  EXPECT_EQ(log[0].body, R"({"model":"o1",)" + turns + R"(,"max_completion_tokens":1500,"stream":false})");
  EXPECT_EQ(log[1].body, R"({"model":"o3-mini",)" + turns + R"(,"max_completion_tokens":1500,"stream":false})");
  EXPECT_EQ(log[2].body, R"({"model":"o4-mini",)" + turns + R"(,"max_completion_tokens":1500,"stream":false})");
  EXPECT_EQ(log[3].body, R"({"model":"gpt-4o",)" + turns + R"(,"temperature":0.7,"max_tokens":1500,"stream":false})");
}

TEST(OpenAIRequests, ErrorBodiesByStatus) {
  const Service& s = service(ProviderKind::OpenAI);
  // A specific kind needs an error body that can be read: 429 and 401 with other content fall back
  // to the status and the raw body. A 400 is divided by its code, where context_length_exceeded
  // gets its own kind. 201 counts as a failure even with a perfect answer.
  struct Case {
    unsigned status;
    std::string body;
    std::string text;
  } cases[] = {
      {400, R"({"error":{"message":"too long","code":"context_length_exceeded"}})", "Context length exceeded: too long"},
      {400, R"({"error":{"message":"bad","code":"other"}})", "Invalid request: bad"},
      {404, R"({"error":{"message":"no such model"}})", "Model not found: no such model"},
      {429, "<html>busy</html>", "API error (429): <html>busy</html>"},
      {401, "not json", "API error (401): not json"},
      {201, kOpenAiOk, "API error (201): " + kOpenAiOk},
      {502, "<html>Bad Gateway</html>", "API error (502): <html>Bad Gateway</html>"},
  };
  for (const auto& c : cases) {
    StubServer server;
    server.reply(StubReply::json(c.status, c.body));
    auto r = make(s, server.url())->complete("m1", kTurns, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(AnthropicRequests, ErrorBodiesByStatus) {
  const Service& s = service(ProviderKind::Anthropic);
  // Here the error's type decides: with status 400, invalid_request_error is an invalid request
  // and another type a general API error. For overloaded_error a fixed text replaces the service's
  // message. An empty body leaves nothing after the colon, even for 401.
  struct Case {
    unsigned status;
    std::string body;
    std::string text;
  } cases[] = {
      {400, R"({"type":"error","error":{"type":"invalid_request_error","message":"bad"}})", "Invalid request: bad"},
      {400, R"({"type":"error","error":{"type":"other_error","message":"odd"}})", "API error (400): odd"},
      {529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "API error (529): API overloaded"},
      {500, "plain failure", "API error (500): plain failure"},
      {401, "", "API error (401): "},
  };
  for (const auto& c : cases) {
    StubServer server;
    server.reply(StubReply::json(c.status, c.body));
    auto r = make(s, server.url())->complete("m1", kTurns, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(ProviderRequests, HeaderOrderAndMinimalBodies) {
  // With no bound given, Anthropic and Gemini are still sent 4096 tokens, while the others leave
  // the field out. The order of the headers is part of the check: OpenAI puts Authorization before
  // Content-Type, Mistral and OpenRouter after it.
  struct Case {
    ProviderKind kind;
    std::vector<std::string> headers;  // our headers, in the order sent
    std::string body;                  // no temperature, no bound, no stop, no JSON mode; one user turn
  } cases[] = {
      {ProviderKind::OpenAI, {"Authorization", "Content-Type"},
       R"({"model":"m1","messages":[{"role":"user","content":"U"}],"stream":false})"},
      {ProviderKind::Mistral, {"Content-Type", "Authorization"},
       R"({"model":"m1","messages":[{"role":"user","content":"U"}],"stream":false})"},
      {ProviderKind::OpenRouter, {"Content-Type", "Authorization", "HTTP-Referer", "X-Title"},
       R"({"model":"m1","messages":[{"role":"user","content":"U"}],"stream":false})"},
      {ProviderKind::Anthropic, {"x-api-key", "anthropic-version", "Content-Type"},
       R"({"model":"m1","max_tokens":4096,"messages":[{"role":"user","content":"U"}],"stream":false})"},
      {ProviderKind::Gemini, {"x-goog-api-key", "Content-Type"},
       R"({"contents":[{"role":"user","parts":[{"text":"U"}]}],"generationConfig":{"maxOutputTokens":4096}})"},
      {ProviderKind::Ollama, {"Content-Type"},
       R"({"model":"m1","messages":[{"role":"user","content":"U"}],"stream":false})"},
  };
  // The HTTP library adds headers of its own, such as Host; filtering by this list keeps them out
  // of the comparison without disturbing the order.
  const std::vector<std::string> ours = {"Authorization", "Content-Type", "HTTP-Referer", "X-Title",
                                         "x-api-key",     "anthropic-version", "x-goog-api-key"};
  for (const auto& c : cases) {
    const Service& s = service(c.kind);
    StubServer server;
    server.reply(StubReply::json(200, s.ok_body));
    ASSERT_TRUE(make(s, server.url())->complete("m1", {{ChatRole::User, "U"}}, {}));
    auto req = server.requests().at(0);
    std::vector<std::string> sent;
    for (const auto& n : req.header_names())
      if (std::find(ours.begin(), ours.end(), n) != ours.end()) sent.push_back(n);
    EXPECT_EQ(sent, c.headers) << s.id;
    EXPECT_EQ(req.body, c.body) << s.id;
    if (c.kind == ProviderKind::OpenRouter) {
      EXPECT_EQ(req.header("X-Title"), "VIZaravu");
    }
    if (c.kind == ProviderKind::Anthropic) {
      EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
    }
  }
}

TEST(ProviderRequests, GeminiTurnsAndModelNames) {
  const Service& s = service(ProviderKind::Gemini);
  StubServer server;
  // One handler serves both calls of this test: GET is the model listing, anything else a
  // completion, answered with an empty object.
  server.set_handler([](const StubRequest& r) {
    if (r.method == "GET")
      return StubReply::json(200, R"({"models":[{"name":"models/models/x"},{"name":"models/"},{"name":"y"}]})");
    return StubReply::json(200, "{}");
  });
  auto p = make(s, server.url());
  // System turns are gathered from anywhere in the conversation: "A" and "C" are joined by a blank
  // line into systemInstruction and leave the list of turns. The assistant's turn is sent under
  // the role "model".
  auto r = p->complete("m1", {{ChatRole::System, "A"}, {ChatRole::User, "B"}, {ChatRole::System, "C"},
                              {ChatRole::Assistant, "D"}, {ChatRole::User, "E"}}, {});
  ASSERT_TRUE(r) << r.error().text();
  // An answer without candidates counts as a success with empty text and no usage, not as a parse
  // error.
  EXPECT_EQ(r->content, "");
  EXPECT_FALSE(r->usage);
  EXPECT_EQ(server.requests().at(0).body,
            R"({"contents":[{"role":"user","parts":[{"text":"B"}]},{"role":"model","parts":[{"text":"D"}]},)"
            R"({"role":"user","parts":[{"text":"E"}]}],"systemInstruction":{"parts":[{"text":"A\n\nC"}]},)"
            R"("generationConfig":{"maxOutputTokens":4096}})");
  auto names = p->list_models();
  ASSERT_TRUE(names);
  // The prefix is removed once: "models/models/x" keeps its second "models/", and "models/"
  // becomes an empty name that stays in the list.
  EXPECT_EQ(*names, (std::vector<std::string>{"models/x", "", "y"}));
  // A model name never leaves its path segment (the key header would go along).
  ASSERT_TRUE(p->complete("../../evil?x=1", {{ChatRole::User, "B"}}, {}));
  // Slash, question mark and equals sign are percent-encoded as %2F, %3F and %3D, so the name can
  // neither climb out of the path nor start a query; the dots may stay.
  EXPECT_EQ(server.requests().back().target, "/v1beta/models/..%2F..%2Fevil%3Fx%3D1:generateContent");
}

TEST(ProviderRequests, OllamaListingFailures) {
  const Service& s = service(ProviderKind::Ollama);
  // None of these may pass for an empty list. A 500 gets a fixed text without the body; an empty
  // 204 and an entry without a name both count as network errors, although a malformed completion
  // is a parse error.
  struct Case {
    StubReply reply;
    std::string prefix;
  } cases[] = {
      {StubReply::json(500, "{}"), "API error (500): Failed to list models"},
      {StubReply::text(204, ""), "Network error: "},
      {StubReply::json(200, R"({"models":[{"size":1}]})"), "Network error: "},
  };
  for (const auto& c : cases) {
    StubServer server;
    server.reply(c.reply);
    auto r = make(s, server.url())->list_models();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(c.prefix)) << r.error().text();
  }
}

TEST(ProviderRequests, ConcurrentCompletionsShareOneProvider) {
  const Service& s = service(ProviderKind::Mistral);
  StubServer server;
  server.reply(StubReply::json(200, s.ok_body));
  auto p = make(s, server.url());
  std::vector<std::thread> threads;
  // Atomic because eight threads add to it. They just count, and the checks follow on the main
  // thread after every join, when p and ok are no longer shared.
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (auto r = p->complete("m1", kTurns, {}); r && r->content == "Bonjour") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  // One request per call: none was lost, repeated or answered with another call's result.
  EXPECT_EQ(server.request_count(), 8u);
}

TEST(ProviderLogs, KeyNeverWrittenEvenAtTraceLevel) {
  vz::test::TempDir dir;
  ASSERT_TRUE(vz::util::init_logging(dir.path(), false));
  for (const auto& s : kServices) {
    // The level set here affects the logger of this name, so the name must be the one the provider
    // writes to. If the two drifted apart, the search for "Request body: " at the end would fail.
    auto log = vz::util::logger(std::string("da_dodizorir::llm::") + s.id);
    log->set_level(spdlog::level::trace);
    StubServer server;
    // Completions succeed and everything else gets a 401 whose message is the key itself, so that
    // both a normal exchange and an echoed key pass through the log.
    server.set_handler([&s](const StubRequest& r) {
      return r.target == s.chat_target ? StubReply::json(200, s.ok_body) : StubReply::json(401, s.error_body(kKey));
    });
    auto p = make(s, server.url());
    EXPECT_TRUE(p->complete("m1", kTurns, {}));
    EXPECT_FALSE(p->list_models());
    log->flush();
    // Put back so that the logger does not stay at trace level for whatever runs next in this
    // process.
    log->set_level(spdlog::level::info);
  }
  // Comes before the files are read, so that the log is closed and complete by then.
  vz::util::shutdown_logging();
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) all += vz::test::read_file(e.path());
  // Guards the next check: with empty logs the search for the key would succeed without having
  // tested anything.
  EXPECT_NE(all.find("Request body: "), std::string::npos);  // trace records were written
  EXPECT_EQ(all.find(kKey), std::string::npos);
}

}  // namespace
