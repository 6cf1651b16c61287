/*
 * Checks how JSON text becomes values and how bad text is refused, down to the exact message, line
 * and column. Most cases go through parse_document, whose result keeps repeated keys and can tell
 * where a value stands in the text; parse_ordered and parse_value give plain values in which a
 * repeated key is already settled. Refusals run through one small helper that returns the message,
 * so a table row needs just a text and its error. The last test reads its documents from the
 * fixtures directory.
 */
#include "core/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.hpp"

namespace vz::json {
namespace {

// If the text is accepted by mistake, the expectation fails and an empty string comes back, so
// error() is not called on a successful result.
std::string err(std::string_view text, ReadOptions o = {}) {
  auto d = parse_document(text, o);
  EXPECT_FALSE(d.has_value()) << text;
  return d ? std::string() : d.error();
}

TEST(Reader, SyntaxErrorsCarryLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\n  \"a\": 1\n  \"b\": 2\n}", "expected `,` or `}` at line 3 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{},", "trailing characters at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.text), c.error) << c.text;
}

TEST(Reader, WhiteSpaceAroundTheValueIsAllowed) {
  auto d = parse_document(" \t\r\n{\"a\": [1, 2.5, \"x\", true, null]}\n\n  ");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->root()["a"][1].get<double>(), 2.5);
}

TEST(Reader, ByteOrderMarkRefusedUnlessAllowed) {
  std::string text = "\xEF\xBB\xBF{\"a\":1}";
  EXPECT_EQ(err(text), "expected value at line 1 column 1");
  ReadOptions o;
  o.allow_bom = true;
  auto d = parse_document(text, o);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->root()["a"], 1);
}

TEST(Reader, NestingDepthIsBounded) {
  // Builds n opening brackets and then n closing ones. 127 levels pass; with 128 the last opening
  // bracket is refused, hence column 128.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_document(nested(127)));
  EXPECT_EQ(err(nested(128)), "recursion limit exceeded at line 1 column 128");
  // A deep document is refused, not a stack overflow.
  EXPECT_FALSE(parse_document(nested(100000)));
}

TEST(Reader, DocumentKeepsOrderAndRepeatedKeys) {
  auto d = parse_document(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(d);
  std::vector<std::string> keys;
  // The document lists b twice. The two plain forms below keep the last value, 3, but
  // parse_ordered leaves b at its first place while parse_value sorts the keys.
  for (const auto& [k, v] : d->root().items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
  auto ord = parse_ordered(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(ord);
  EXPECT_EQ(ord->dump(), R"({"b":3,"a":2})");
  auto gen = parse_value(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(gen);
  EXPECT_EQ(gen->dump(), R"({"a":2,"b":3})");
}

TEST(Reader, PositionsOfValues) {
  auto d = parse_document("{\n  \"a\": [10,\n    \"xy\"]\n}");
  ASSERT_TRUE(d);
  const auto& a = d->root()["a"];
  EXPECT_EQ(d->position_of(a)->line, 3u);
  EXPECT_EQ(d->position_of(a)->column, 9u);
  EXPECT_EQ(d->start_of(a)->line, 2u);
  EXPECT_EQ(d->start_of(a)->column, 8u);
  EXPECT_EQ(d->position_of(a[0])->column, 10u);
  EXPECT_EQ(d->position_of(a[1])->column, 8u);
  nlohmann::ordered_json other = 1;
  EXPECT_FALSE(d->position_of(other));
}

TEST(Reader, NumbersAndStrings) {
  auto v = parse_value(R"([0, -0, 18446744073709551615, -9223372036854775808, 18446744073709551616, 1.5e3, 1e-400,
    "\u00e9\ud83d\ude00\n\"\\\/"])");
  ASSERT_TRUE(v) << v.error();
  const auto& a = *v;
  EXPECT_TRUE(a[2].is_number_unsigned());
  EXPECT_EQ(a[2].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(a[3].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_EQ(a[5].get<double>(), 1500.0);
  EXPECT_EQ(a[6].get<double>(), 0.0);
  EXPECT_EQ(a[7].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80\n\"\\/");
}

TEST(Reader, FixtureDocuments) {
  auto text = test::read_file(test::fixtures_dir() / "json" / "nested_document.json");
  auto d = parse_document(text);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->root()["classes"]["5A"]["schedule"][0]["slot"], 2);
  auto bad = test::read_file(test::fixtures_dir() / "json" / "bad_comma.json");
  EXPECT_EQ(err(bad), "expected `,` or `}` at line 4 column 5");
}

}  // namespace
}  // namespace vz::json
