// Theme metadata (plain theme or TOML) and the categories file form.
#include <gtest/gtest.h>

#include "core/template_creator/theme_metadata.hpp"

namespace tc = vz::template_creator;
using nlohmann::ordered_json;

namespace {

// Tables of inputs and expected results drive the theme metadata functions in both directions.
// Stored text, bare or TOML, is parsed into a record, with an optional file path that can supply
// the category, and the record becomes JSON, a display name or text again. The round trips tie
// both ways together. JSON is compared as ordered_json, so key order counts as well as values.
struct ReadCase {
  const char* raw;
  std::optional<std::string> hint;
  const char* json;     // JSON form of the record
  const char* display;  // display_theme (with the hint as path, or "")
};

TEST(ThemeMetadata, ReadAndDisplay) {
  // Valid TOML is not enough to be read as keys: x = 1 names no theme or category, so the whole
  // text is the theme. A non-string theme = 3 is dropped. The path gives its folder as category,
  // with _ and - turned into spaces, but never replaces a categorie from the text. In
  // /w/Fractions/v1.2 the last part passes for a file, whereas 6eme is the folder itself.
  const std::vector<ReadCase> cases = {
      {"", std::nullopt, "{}", ""},
      {" \n ", std::nullopt, "{}", ""},
      {"  Fractions \n", std::nullopt, R"({"themeCourt":"Fractions","theme":"Fractions"})", "Fractions"},
      {"x = 1", std::nullopt, R"({"themeCourt":"x = 1","theme":"x = 1"})", "x = 1"},
      {"# commentaire", std::nullopt, R"({"themeCourt":"# commentaire","theme":"# commentaire"})", "# commentaire"},
      {"theme = [", std::nullopt, R"({"themeCourt":"theme = [","theme":"theme = ["})", "theme = ["},
      {"theme = 3\ncategorie = \"Nombres\"", std::nullopt, R"({"categorie":"Nombres"})", "Nombres"},
      {"theme_court = \"Court\"", std::nullopt, R"({"themeCourt":"Court"})", "Court"},
      {"theme = \"T\"\nniveau = 4\nz = [1, 2.5, true]", std::nullopt,
       R"({"themeCourt":"T","theme":"T","niveau":4,"z":[1,2.5,true]})", "T"},
      {"T", "/w/inputs/nombres_et-calculs/a.sty", R"({"categorie":"Nombres Et Calculs","themeCourt":"T","theme":"T"})", "T"},
      {"", "/w/inputs/calcul  mental/a.sty", R"({"categorie":"Calcul Mental"})", "Calcul Mental"},
      {"", "/w/inputs/6eme", R"({"categorie":"6eme"})", "6eme"},
      {"", "/w/inputs/stra\xC3\x9F" "e/", "{\"categorie\":\"Stra\xC3\x9F" "e\"}", "Stra\xC3\x9F" "e"},
      {"", "/w/\xC3\x9F" "etc/x.sty", "{\"categorie\":\"SSetc\"}", "SSetc"},
      {"", "/w/Fractions/v1.2", R"({"categorie":"Fractions"})", "Fractions"},
      {"", "/", "{}", ""},
      {"", "   ", "{}", ""},
      {"categorie = \"Donnee\"", "/w/autre/a.sty", R"({"categorie":"Donnee"})", "Donnee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto meta = tc::parse_theme_metadata(c.raw, c.hint);
    EXPECT_EQ(tc::theme_metadata_to_json(meta), ordered_json::parse(c.json));
    // A missing hint and a blank one both reach display_theme as an empty path.
    std::string path = c.hint && c.hint->find_first_not_of(' ') != std::string::npos ? *c.hint : "";
    EXPECT_EQ(tc::display_theme(c.raw, path), c.display);
  }
}

TEST(ThemeMetadata, Serialize) {
  auto meta = [](const char* j) { return tc::theme_metadata_from_json(ordered_json::parse(j)).value(); };
  // A lone theme, or a short theme equal to it, is written bare with its spaces kept. A category
  // or a differing short theme forces the TOML form, where quotes, newlines and backslashes are
  // escaped.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"theme":" Fractions "})", " Fractions "},
      {R"({"theme":"F","themeCourt":"F"})", "F"},
      {R"({"theme":"Fractions simples","themeCourt":"Fractions"})",
       "theme_court = \"Fractions\"\ntheme = \"Fractions simples\""},
      {R"({"categorie":"Nombres"})", "categorie = \"Nombres\""},
      {R"({})", ""},
      {R"({"theme":"a \"b\"\nc\\d","niveau":4,"aa":{"x":[1,2]}})",
       "theme = \"a \\\"b\\\"\\nc\\\\d\"\n[aa]\nx = [ 1, 2 ]\nniveau = 4"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(tc::serialize_theme_metadata(meta(in)), out) << in;
}

TEST(ThemeMetadata, RoundTrips) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"  Fractions ", std::nullopt},
      {"categorie = \"C\"\ntheme_court = \"TC\"\ntheme = \"T\"\nprogramme = \"P\"\nniveau = 4\nz = 1.5", std::nullopt},
      {"Fractions", "/w/inputs/nombres/a.sty"},
  };
  for (const auto& [raw, hint] : cases) {
    auto meta = tc::parse_theme_metadata(raw, hint);
    auto text = tc::serialize_theme_metadata(meta);
    // The path is withheld on the second parse, so a category taken from it must have been written
    // into the text.
    EXPECT_EQ(tc::parse_theme_metadata(text, std::nullopt), meta) << raw;
  }
  EXPECT_EQ(tc::serialize_theme_metadata(tc::parse_theme_metadata("  Fractions ", std::nullopt)), "Fractions");
  EXPECT_EQ(tc::serialize_theme_metadata(tc::parse_theme_metadata("Fractions", "/w/nombres/a.sty")),
            "categorie = \"Nombres\"\ntheme_court = \"Fractions\"\ntheme = \"Fractions\"");
}

TEST(ThemeMetadata, FromJson) {
  // The JSON key is themeCourt, and null there means absent. The TOML spelling theme_court is no
  // field in JSON, so it is kept among the extra keys.
  auto ok = tc::theme_metadata_from_json(ordered_json::parse(R"({"theme":"T","themeCourt":null,"theme_court":"x","niveau":3})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->theme, "T");
  EXPECT_FALSE(ok->theme_court);
  EXPECT_EQ(ok->extra["theme_court"].value<std::string>(), "x");
  EXPECT_EQ(ok->extra["niveau"].value<std::int64_t>(), 3);

  // Null is refused in extra keys, even nested ones, because TOML has no null.
  // 18446744073709551615 is 2^64 - 1, beyond TOML's signed 64-bit integers.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"[]", "invalid type: sequence, expected struct ThemeMetadata"},
      {R"({"theme":5})", "invalid type: integer `5`, expected a string"},
      {R"({"niveau":null})", "invalid type: null, expected any valid TOML value"},
      {R"({"n":[1,null]})", "invalid type: null, expected any valid TOML value"},
      {R"({"n":{"m":18446744073709551615}})", "u64 value was too large"},
  };
  for (auto [in, message] : refused) {
    auto r = tc::theme_metadata_from_json(ordered_json::parse(in));
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), message) << in;
  }
}

TEST(ThemeMetadata, CapitalizeFirst) {
  // Only the first character changes, and it may span several bytes or grow, as sharp s does into
  // SS. That literal is split because a hex escape would swallow the following a as another digit.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", ""}, {"abc", "Abc"}, {"6eme", "6eme"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"}, {"\xC3\x9F" "a", "SSa"}, {"Abc", "Abc"}};
  for (auto [in, out] : cases) EXPECT_EQ(tc::capitalize_first(in), out) << in;
}

TEST(ThemeName, AMetadataBlockReadsAsItsThemePlainThemesStayAsStored) {
  // The name is the theme, else the short theme, else the category. Unlike parsing, this lookup
  // does not trim a plain theme.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Fractions", "Fractions"},
      {"  Fractions ", "  Fractions "},  // a plain theme is kept byte for byte
      {"", ""},
      {"categorie = \"Nombres\"\ntheme_court = \"Entiers\"\ntheme = \"\xC3\x89criture des entiers\"", "\xC3\x89criture des entiers"},
      {"categorie = \"Nombres\"\ntheme_court = \"Entiers\"", "Entiers"},
      {"categorie = \"Nombres\"", "Nombres"},
      {"a = b = c", "a = b = c"},  // not TOML: as stored
      {"programme = \"Cycle 3\"", "programme = \"Cycle 3\""},  // no name in it: as stored
  };
  for (const auto& [stored, name] : cases) EXPECT_EQ(tc::theme_name(stored), name) << stored;
}

}  // namespace
