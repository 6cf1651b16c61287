// Error texts, server-sent-event lines, the line reader, the text channel, keys and configurations.
#include <cctype>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include <thread>

#include "core/llm/channel.hpp"
#include "core/llm/provider.hpp"
#include "core/llm/stream.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace vz::llm;

// Compares whole texts, so a changed prefix or wording fails here. A rate limit takes an optional
// number of seconds: nullopt reads "retry later", 30 reads "retry after 30 seconds".
TEST(LlmErrorText, EveryKindHasItsPrefixAndNoDebugForms) {
  struct Case {
    LlmError e;
    const char* text;
  } cases[] = {
      {LlmError::network("Connection failed"), "Network error: Connection failed"},
      {LlmError::authentication("Invalid API key"), "Authentication failed: Invalid API key"},
      {LlmError::rate_limited(std::nullopt), "Rate limited: retry later"},
      {LlmError::rate_limited(30), "Rate limited: retry after 30 seconds"},
      {LlmError::api(503, "down"), "API error (503): down"},
      {LlmError::timeout(60000), "Request timeout after 60000ms"},
      {LlmError::make(LlmErrorKind::InvalidRequest, "bad"), "Invalid request: bad"},
      {LlmError::make(LlmErrorKind::Parse, "eof"), "Failed to parse response: eof"},
      {LlmError::make(LlmErrorKind::Streaming, "cut"), "Streaming error: cut"},
      {LlmError::make(LlmErrorKind::ModelNotFound, "m"), "Model not found: m"},
      {LlmError::make(LlmErrorKind::ContextLength, "long"), "Context length exceeded: long"},
      {LlmError::make(LlmErrorKind::NotConfigured, "OPENAI_API_KEY not set"),
       "Provider not configured: OPENAI_API_KEY not set"},
      {LlmError::make(LlmErrorKind::Internal, "x"), "Internal error: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.text(), c.text);
    // An optional delay must not leak into the text in printed-optional form: a missing one
    // becomes words and a present one a bare number.
    EXPECT_EQ(c.e.text().find("Some("), std::string::npos);
    EXPECT_EQ(c.e.text().find("None"), std::string::npos);
  }
}

// Every row: its id finds it again (exactly), its address has no trailing slash and is https but for
// a local service, and its key variable is its id in capitals + "_API_KEY" (none without a key).
TEST(ProviderKinds, IdentifiersAddressesAndVariables) {
  std::set<std::string_view> ids;
  for (auto k : provider_kinds()) {
    const ProviderRow& row = provider_row(k);
    SCOPED_TRACE(row.id);
    // insert() reports false in second when the id is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(ids.insert(row.id).second) << "an id used twice";
    EXPECT_EQ(provider_id(k), row.id);
    EXPECT_EQ(provider_kind_from_id(row.id), k);
    std::string upper(row.id);
    // toupper is undefined for negative values, which a plain char may hold, hence the step
    // through unsigned char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The lookup neither folds case nor trims: with "openai" in the table, both "OPENAI" and "
    // openai" must find nothing.
    EXPECT_FALSE(provider_kind_from_id(upper));
    EXPECT_FALSE(provider_kind_from_id(" " + std::string(row.id)));
    std::string base = default_base_url(k);
    EXPECT_NE(base.back(), '/');
    // The colon at the end of the loopback prefix makes an explicit port part of the rule for
    // services without a key.
    EXPECT_TRUE(base.starts_with(row.requires_key ? "https://" : "http://127.0.0.1:")) << base;
    EXPECT_EQ(api_key_variable(k), row.requires_key ? upper + "_API_KEY" : "");
  }
  // The loop walks provider_kinds(), not the rows; as its ids are all different, equal sizes show
  // that no row is left without a kind.
  EXPECT_EQ(ids.size(), provider_rows().size());
}

TEST(ProviderConfigKeys, EnvironmentFallbackAndPrintableForm) {
  // Set to an empty string, which is not the same as absent: the ANTHROPIC_API_KEY case below uses
  // nullopt and gets no key at all.
  vz::test::ScopedEnv env("OPENAI_API_KEY", std::string(""));
  ProviderConfig cfg{.kind = ProviderKind::OpenAI};
  EXPECT_EQ(resolve_api_key(cfg), "");  // an empty variable counts as a key
  EXPECT_TRUE(is_configured_by_key(cfg));
  // Disabling wins over the key: the variable is still set, yet the configuration no longer counts
  // as configured.
  cfg.enabled = false;
  EXPECT_FALSE(is_configured_by_key(cfg));
  cfg.enabled = true;
  cfg.api_key = "sk-live-very-secret";
  // The configuration's own key takes precedence over the variable, which is still set to the
  // empty string here.
  EXPECT_EQ(resolve_api_key(cfg), "sk-live-very-secret");
  std::string shown = describe(cfg);
  // Searching for the start of the key also catches a shortened form of it; the printable form may
  // say that a key is set, not what it is.
  EXPECT_EQ(shown.find("sk-live"), std::string::npos) << shown;
  EXPECT_NE(shown.find("api_key: <set>"), std::string::npos) << shown;

  vz::test::ScopedEnv unset("ANTHROPIC_API_KEY", std::nullopt);
  EXPECT_FALSE(resolve_api_key({.kind = ProviderKind::Anthropic}));
  EXPECT_FALSE(is_configured_by_key({.kind = ProviderKind::Anthropic}));
  // Ollama's row requires no key, so it counts as configured with neither a key in the
  // configuration nor a variable.
  EXPECT_TRUE(is_configured_by_key({.kind = ProviderKind::Ollama}));
}

// The rows fix the parsing rules: blanks around the line and after the colon go, "[DONE]" and
// field names are matched with their case, and a line without a colon becomes a field called
// "unknown" holding the whole line. So "DATA: x" is a plain field, not data.
TEST(SseLines, Classification) {
  struct Case {
    const char* line;
    SseKind kind;
    const char* name;
    const char* value;
  } cases[] = {
      {"data: [DONE]", SseKind::Done, "", ""},
      {"data:[DONE]", SseKind::Done, "", ""},
      {"  data: {\"a\":1}  ", SseKind::Data, "", "{\"a\":1}"},
      {"data: [done]", SseKind::Data, "", "[done]"},
      {": keep-alive ", SseKind::Comment, "", "keep-alive"},
      {"event: message_start", SseKind::Field, "event", "message_start"},
      {"no colon here", SseKind::Field, "unknown", "no colon here"},
      {"DATA: x", SseKind::Field, "DATA", "x"},
      {"", SseKind::Empty, "", ""},
      {"   \t", SseKind::Empty, "", ""},
  };
  for (const auto& c : cases) {
    SseLine l = parse_sse_line(c.line);
    EXPECT_EQ(l.kind, c.kind) << c.line;
    EXPECT_EQ(l.name, c.name) << c.line;
    EXPECT_EQ(l.value, c.value) << c.line;
  }
}

// Runs a LineReader over the chunks as a stream would: feed until it refuses, then finish, which
// hands out a last line that had no line feed. The defaults for stop_after and max_line are far
// above what the tests using them supply.
std::vector<std::string> read_lines(const std::vector<std::string>& chunks, std::size_t stop_after = 1000,
                                    std::size_t max_line = 1 << 20, std::optional<std::string>* error = nullptr) {
  std::vector<std::string> lines;
  LineReader r(max_line, [&](std::string_view l) {
    lines.emplace_back(l);
    // False asks the reader to stop. With stop_after 2, the first line gives 1 < 2 and goes on,
    // the second gives 2 < 2 and ends it.
    return lines.size() < stop_after;
  });
  for (const auto& c : chunks)
    if (!r.feed(c)) break;
  // Called after a stop as well, and must then deliver nothing more: the "1\n2\n3\n" case below
  // expects two lines, not a third from here.
  r.finish();
  if (error) *error = r.error();
  return lines;
}

TEST(LineReader, SplitsJoinsAndStops) {
  using V = std::vector<std::string>;
  EXPECT_EQ(read_lines({"a\r\nb\n"}), (V{"a", "b"}));
  EXPECT_EQ(read_lines({"a\nlast  "}), (V{"a", "last"}));      // last line without line feed, trimmed
  EXPECT_EQ(read_lines({"a\n  \n", "   "}), (V{"a", "  "}));   // blanks after the last line feed: nothing more
  // Bytes are judged once the line is complete. Checking each chunk alone would turn the lone \xC3
  // at the end of the first one into U+FFFD.
  EXPECT_EQ(read_lines({"caf\xC3", "\xA9\n"}), (V{"caf\xC3\xA9"}));  // a character split between chunks
  EXPECT_EQ(read_lines({"x\xFFy\n"}), (V{"x\xEF\xBF\xBDy"}));       // invalid byte: U+FFFD
  EXPECT_EQ(read_lines({"{\"a\":", "1}\n{\"b\"", ":2}\n"}), (V{"{\"a\":1}", "{\"b\":2}"}));
  EXPECT_EQ(read_lines({"1\n2\n3\n"}, 2), (V{"1", "2"}));        // stop: no further line, same chunk
  EXPECT_EQ(read_lines({"1\n", "2\n", "3\n"}, 1), (V{"1"}));
}

TEST(LineReader, OverlongLineStopsWithAnError) {
  std::optional<std::string> err;
  // The 100 x's fit the bound of 150 and are held; the 100 y's would bring the unfinished line to
  // 200. The held part is dropped, not delivered as a line, while "ok" from before stays.
  auto lines = read_lines({"ok\n", std::string(100, 'x'), std::string(100, 'y')}, 1000, 150, &err);
  EXPECT_EQ(lines, (std::vector<std::string>{"ok"}));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "stream line longer than 150 bytes");
}

TEST(LineReader, ManyOneByteChunksStayLinear) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "data: piece\n";
  std::size_t n = 0;
  // ++n > 0 holds for every line, so this sink counts and keeps the reader going. The body is
  // 20000 lines of 12 bytes, hence 240000 calls of feed: work per call that grew with the body
  // would be multiplied by that.
  LineReader r(1 << 20, [&](std::string_view) { return ++n > 0; });
  for (char c : body) r.feed(std::string_view(&c, 1));
  r.finish();
  EXPECT_EQ(n, 20000u);
}

TEST(TextChannel, BackPressureEndAndGoneReceiver) {
  auto [tx, rx] = make_text_channel(1);
  // The sender has to move into the thread. Left in this scope it would outlive the loop below,
  // and receive() would wait for a further piece instead of reporting the end.
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(tx.send(std::to_string(i)));
  });  // the sender is released when the thread's lambda is destroyed
  std::vector<std::string> got;
  while (auto p = rx.receive()) got.push_back(*p);
  producer.join();
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "49");

  auto [tx2, rx2] = make_text_channel(1);
  ASSERT_TRUE(tx2.send("a"));  // fills the channel
  std::thread waiter([&] { EXPECT_FALSE(tx2.send("b")); });  // waits for room, then sees the receiver go
  // Gives the waiter time to block in send(). If it starts late it finds the receiver closed and
  // send() is false all the same, so the outcome does not hang on the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  rx2.close();
  waiter.join();
  EXPECT_FALSE(tx2.send("c"));
}

TEST(TransportErrors, MappedByKind) {
  using vz::net::HttpError;
  using vz::net::HttpErrorKind;
  // The second argument is the time-out in milliseconds, used for the text of a time-out; the
  // other two kinds below pass 1 and show no trace of it.
  EXPECT_EQ(map_transport_error(HttpError{HttpErrorKind::Timeout, "timed out"}, 15000).text(),
            "Request timeout after 15000ms");
  // A connect failure gets a fixed text and keeps the library's wording in cause, whereas a
  // transfer failure shows that wording directly.
  LlmError c = map_transport_error(HttpError{HttpErrorKind::Connect, "Couldn't connect to server"}, 1);
  EXPECT_EQ(c.text(), "Network error: Connection failed");
  EXPECT_EQ(c.cause, "Couldn't connect to server");
  EXPECT_EQ(map_transport_error(HttpError{HttpErrorKind::Transfer, "SSL peer certificate was not OK"}, 1).text(),
            "Network error: SSL peer certificate was not OK");
}

}  // namespace
