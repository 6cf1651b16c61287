/*
 * Checks the exact text written for JSON values: layout, key order, numbers, escapes and
 * independence from the locale. A value goes through to_file_text for the indented form or
 * to_compact_text for the one-line form, while number_text and quoted write a single piece. Key
 * order comes from the type of the value and not from the writer: json sorts, ordered_json keeps
 * the order of insertion. The last test reads a text back and expects the same bytes.
 */
#include "core/json/writer.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "core/json/reader.hpp"

namespace vz::json {
namespace {

TEST(Writer, FileTextIsIndentedWithoutFinalLineEnd) {
  json v = {{"b", {1, 2}}, {"a", json::object()}, {"c", json::array()}, {"d", {{"y", nullptr}, {"x", true}}}};
  EXPECT_EQ(to_file_text(v),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": [],\n  \"d\": {\n    \"x\": true,\n    \"y\": null\n  }\n}");
  EXPECT_EQ(to_compact_text(v), R"({"a":{},"b":[1,2],"c":[],"d":{"x":true,"y":null}})");
}

TEST(Writer, GenericValuesSortKeysByBytesRecordsKeepTheirOrder) {
  json g;
  // Keys are compared byte by byte, not as numbers: after "question1" the byte "1" is below "2",
  // so question10 comes before question2.
  g["question2"] = 2;
  g["question10"] = 10;
  g["question1"] = 1;
  g["\xC3\xA9"] = 0;  // above every ASCII key
  g["Z"] = 0;
  EXPECT_EQ(to_compact_text(g), "{\"Z\":0,\"question1\":1,\"question10\":10,\"question2\":2,\"\xC3\xA9\":0}");
  ordered_json r;
  r["version"] = 2;
  r["classes"] = ordered_json::object();
  r["reuse_rules"] = ordered_json::array();
  // An empty optional adds no key at all, not even a null one; a filled one is appended after the
  // keys already there.
  put_optional(r, "zone", std::optional<std::string>());
  put_optional(r, "school_year", std::optional<std::string>("2025-2026"));
  EXPECT_EQ(to_compact_text(r), R"({"version":2,"classes":{},"reuse_rules":[],"school_year":"2025-2026"})");
}

TEST(Writer, NumberTexts) {
  // Whole values keep ".0", so they read back as floats. The exponent form starts at 1e16 upwards
  // and below 1e-5: 1e15 and 1e-5 are still written out in full.
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},         {2.0, "2.0"},        {1.5, "1.5"},
      {0.1, "0.1"},       {1234.5, "1234.5"},     {0.0001, "0.0001"},  {1e-5, "0.00001"},
      {1e-6, "1e-6"},     {1.5e-7, "1.5e-7"},     {1e15, "1000000000000000.0"},
      {1e16, "1e16"},     {1e20, "1e20"},         {123456789012345680.0, "1.2345678901234568e17"},
      {static_cast<double>(33.333336f), "33.333335876464844"},   {-2.5, "-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.v), c.text) << c.text;
  EXPECT_EQ(to_compact_text(json(std::nan(""))), "null");
  EXPECT_EQ(to_compact_text(json({-3, 18446744073709551615ull})), "[-3,18446744073709551615]");
}

TEST(Writer, Float32ValuesPrintAsFloat32) {
  // json stores a double, and 33.333336f widened to double prints as 33.333335876464844. f32 makes
  // the value print with the shortest float text instead.
  EXPECT_EQ(to_compact_text(json(f32(33.333336f))), "33.333336");
  EXPECT_EQ(to_compact_text(json(static_cast<double>(33.333336f))), "33.333335876464844");
  EXPECT_EQ(to_compact_text(json({f32(0.1f), f32(100.0f / 3.0f), f32(1.0f)})), "[0.1,33.333332,1.0]");
  EXPECT_EQ(number_text(33.333336f), "33.333336");
  // Floats change to the exponent form earlier than doubles, which still print 1e15 in full.
  EXPECT_EQ(number_text(1e14f), "1e14");
}

TEST(Writer, StringsEscapeOnlyWhatMustBe) {
  // The length 13 counts bytes: the accented letter takes two. The slash, that letter and 0x7f
  // pass through unchanged.
  json v = std::string("a\"b\\c\n\t\x01\x1f/\xC3\xA9\x7f", 13);
  EXPECT_EQ(to_compact_text(v), "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/\xC3\xA9\x7f\"");
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, which is the three bytes EF
  // BF BD.
  EXPECT_EQ(quoted("x\xFFy"), "\"x\xEF\xBF\xBDy\"");
}

// Under this locale a stream would write 1000000 as 1.000.000 and 1.5 as 1,5, so any formatting
// that follows the locale shows up in the text.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(Writer, NumbersIgnoreTheLocale) {
  // The window runs under a French locale; number texts must not change with it.
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  const char* c_old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string behind the pointer.
  std::string c_saved = c_old ? c_old : "C";
  // The C++ locale set above has no name, so it need not change the C locale, which is set
  // separately here. If neither name is installed the result is false and only the C++ side is
  // exercised.
  bool c_comma = std::setlocale(LC_ALL, "fr_FR.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8");
  std::string text = to_compact_text(json({1.5, f32(0.25f), 1000000}));
  std::string num = number_text(2.5) + number_text(std::int64_t{1234567});
  // Both locales are restored before the expectations, so a failure cannot leave them changed for
  // later tests.
  std::setlocale(LC_ALL, c_saved.c_str());
  std::locale::global(saved);
  EXPECT_EQ(text, "[1.5,0.25,1000000]");
  EXPECT_EQ(num, "2.51234567");
  if (!c_comma) GTEST_LOG_(INFO) << "no comma C locale installed; checked the C++ locale only";
}

TEST(Writer, RoundTripThroughTheReader) {
  // b stands before a, so the text only comes back unchanged through parse_ordered; parse_value
  // would sort the keys.
  std::string text = "{\n  \"b\": [\n    1.25,\n    \"x\\ny\"\n  ],\n  \"a\": {\n    \"k\": null\n  }\n}";
  auto v = parse_ordered(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_file_text(*v), text);
}

}  // namespace
}  // namespace vz::json
