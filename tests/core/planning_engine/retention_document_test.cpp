// JSON forms of the retention records and the stored retention document.
#include "core/planning_engine/retention_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/json/writer.hpp"
#include "tests/support/support.hpp"

namespace pe = vz::planning_engine;
namespace fs = std::filesystem;

namespace {

// The figures are set by hand instead of being computed, so the text tests can rely on exact
// values. Several tests cut out or replace pieces of the written sample by their literal text,
// such as `"day_offset": 1` or the computed_at line, so a changed value here must be followed
// there too.
pe::PeriodRetentionAnalysis sample() {
  pe::PeriodRetentionAnalysis a;
  a.class_id = "5A";
  a.period_index = 0;
  a.period_label = "Période 1";
  a.period_start = "01_09_2025";
  a.period_end = "02_09_2025";
  a.total_sessions = 1;
  a.total_templates = 1;
  a.avg_retention = 0.75;
  a.min_retention = 0.75;
  a.max_retention = 0.75;
  // The last member, the points, starts empty and is filled on the next line. 0.7165313105737893
  // is exp(-1/3), the retention one day after a showing at stability 3.
  pe::TemplateCurve c{"6eme/a.sty", "a", {"01_09_2025"}, 1, 0.7165313105737893, 3.0, 0.75, {}};
  c.points = {{"01_09_2025", 0, 1.0, true, 3.0}, {"02_09_2025", 1, 0.7165313105737893, false, 3.0}};
  a.template_curves = {c};
  // Daily means use the same record type as curve points, but they carry no activation and no
  // stability, even on the day the template is shown.
  a.daily_avg_retention = {{"01_09_2025", 0, 1.0, false, 0.0}, {"02_09_2025", 1, 0.7165313105737893, false, 0.0}};
  a.computed_at = "2025-09-15T08:30:00+02:00";
  a.diagnostics.templates = {{"6eme/a.sty", "a", "nombres", 1.0, 1, 0.0, 0, 3.0, 0}};
  a.diagnostics.distinct_themes = 1;
  return a;
}

// Cuts the first occurrence only and works on its own copy, so the caller's text stays whole. A
// piece that is not there is reported by the expectation, then erase throws std::out_of_range
// because its position is npos, so a stale piece cannot pass unnoticed.
std::string without(std::string text, const std::string& piece) {
  const auto at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  return text.erase(at, piece.size());
}

}  // namespace

TEST(RetentionJson, FloatForms) {
  // The cases sit on both sides of the switch to exponent form: 0.00001 is still plain and
  // 0.0000016 is not, 1e15 is plain and 1e16 is not. Whole numbers keep ".0" so that they still
  // read as floats, and NaN and infinity become null because JSON has no number for them.
  const std::pair<double, const char*> cases[] = {
      {0.000001, "1e-6"}, {0.0000016, "1.6e-6"}, {0.00001, "0.00001"}, {3.0, "3.0"},     {0.0, "0.0"},
      {0.25, "0.25"},     {1e16, "1e+16"},       {1.5e17, "1.5e+17"},  {-2.5, "-2.5"}, {1e15, "1000000000000000.0"},
      {std::nan(""), "null"}, {INFINITY, "null"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(pe::retention_number_text(x), text) << x;
  auto a = sample();
  a.avg_retention = std::nan("");
  // This goes one way only: the reader refuses null for avg_retention, so a document written from
  // such a record does not load again.
  EXPECT_NE(pe::retention_compact_text(a).find("\"avg_retention\":null"), std::string::npos);
  EXPECT_TRUE(pe::to_json_value(a)["avg_retention"].is_null());
}

TEST(RetentionJson, CompactAndIndentedTextsInDeclarationOrder) {
  const auto a = sample();
  const std::string compact = pe::retention_compact_text(a);
  // substr counts bytes, so "é" takes two of the 120 and the cut falls inside the key that follows
  // period_end.
  EXPECT_EQ(compact.substr(0, 120),
            "{\"class_id\":\"5A\",\"period_index\":0,\"period_label\":\"Période 1\",\"period_start\":\"01_09_2025\","
            "\"period_end\":\"02_09_2025\",\"tot");
  EXPECT_NE(compact.find("{\"date\":\"01_09_2025\",\"day_offset\":0,\"retention\":1.0,\"is_activation\":true,"
                         "\"stability\":3.0}"),
            std::string::npos);
  // An absent warning is written as null; underfilled_sessions last.
  EXPECT_NE(compact.find("\"theme_warning\":null,\"total_same_session_repeats\":0,\"underfilled_sessions\":0}}"),
            std::string::npos);
  EXPECT_EQ(compact.find(' '), compact.find("Période 1") + 8);  // the only space is inside the label ("é" is 2 bytes)

  const std::string doc = pe::retention_document_text(a);
  EXPECT_EQ(doc.substr(0, 41), "{\n  \"class_id\": \"5A\",\n  \"period_index\": 0");
  EXPECT_NE(doc.find("\n  \"template_curves\": [\n    {\n      \"template_id\": \"6eme/a.sty\",\n"), std::string::npos);
  EXPECT_NE(doc.find("\n      \"appearances\": [\n        \"01_09_2025\"\n      ],\n"), std::string::npos);
  // The document ends on its closing brace, without a final newline; the line count in the
  // damaged-document test depends on that.
  EXPECT_EQ(doc.back(), '}');
  // An empty array stays on one line as [] even in the indented form, instead of opening and
  // closing on separate lines.
  auto empty = a;
  empty.template_curves.clear();
  EXPECT_NE(pe::retention_document_text(empty).find("\n  \"template_curves\": [],\n"), std::string::npos);

  // Value form: keys in byte order at every level.
  const std::string value = vz::json::to_compact_text(pe::to_json_value(a));
  EXPECT_EQ(value.substr(0, 60), "{\"avg_retention\":0.75,\"class_id\":\"5A\",\"computed_at\":\"2025-09");
  // The same point as in the compact text above, but sorted: is_activation now comes before
  // retention.
  EXPECT_NE(value.find("{\"date\":\"01_09_2025\",\"day_offset\":0,\"is_activation\":true,\"retention\":1.0,"
                       "\"stability\":3.0}"),
            std::string::npos);
}

TEST(RetentionJson, TextsWrittenFromTheRecordsEqualTheTreeTexts) {
  // The texts written straight from the records against the same records put in a tree and written by
  // the generic writer: a real analysis of three templates over a month, and texts and numbers of
  // every form (escapes, accents, bytes that are not UTF-8, plain and exponent floats).
  const pe::Date start{2025, 9, 1}, end{2025, 9, 30};
  // Ten sessions, on days 1, 4, 7 up to 28. The first template is in each of them and the other
  // two take turns on odd and even days. The id with a backslash needs escaping and has no entry
  // in the theme map below.
  std::vector<pe::SessionAssignment> sessions;
  for (unsigned d = 1; d <= 30; d += 3) sessions.push_back({{2025, 9, d}, {"6eme/a.sty", d % 2 ? "b\\c.sty" : "d.sty"}});
  auto real = pe::build_period_analysis("6A", 2, "Période \"1\"", start, end, sessions,
                                        {{"6eme/a.sty", "nombres"}, {"d.sty", "géométrie"}}, {});
  auto odd = sample();
  // The explicit length of 8 keeps the closing NUL; built from the bare literal, the string would
  // stop before it. \xFF can never occur in UTF-8, and \xC3 opens a two-byte character whose
  // second byte does not follow.
  odd.class_id = std::string("5\tA\x01\x1f\xFF\xC3\0", 8);
  odd.period_label = "x\"y\\z\n\r\b\f/\xE2\x82\xAC\xF0\x9F\x98\x80";
  odd.diagnostics.theme_warning = "a\xED\xA0\x80b";
  odd.min_retention = 1.6e-6;
  odd.max_retention = -1.5e17;
  odd.avg_retention = 1e15;
  // A NaN deep inside a curve must come out the same on both routes, not only one among the
  // top-level fields.
  odd.template_curves[0].points[1].stability = std::nan("");
  for (const auto& a : {real, odd}) {
    const auto tree = pe::to_ordered_json(a);
    // The second argument is the indent: 0 gives the compact text, 2 the indented document.
    EXPECT_EQ(pe::retention_compact_text(a), pe::retention_json_text(tree, 0));
    EXPECT_EQ(pe::retention_document_text(a), pe::retention_json_text(tree, 2));
  }
  const std::string head = "{\"class_id\":\"5\\tA\\u0001\\u001f\xEF\xBF\xBD\xEF\xBF\xBD\\u0000\",";
  EXPECT_EQ(pe::retention_compact_text(odd).substr(0, head.size()), head);
}

TEST(RetentionJson, ReadsBackWhatItWrites) {
  auto a = sample();
  a.diagnostics.theme_warning = "Le panier ne contient que 1 theme(s) distinct(s).";
  a.diagnostics.underfilled_sessions = 2;
  // The largest 64-bit value, 2^64 - 1, does not fit a signed integer and would be rounded by a
  // double, so it comes back intact only if it is read as an unsigned integer throughout.
  a.period_index = 18446744073709551615ULL;
  a.min_retention = 1.6e-6;
  // The first two texts have their keys in declaration order and the third in byte order, so the
  // reader may not depend on the order of keys.
  for (const std::string& text : {pe::retention_document_text(a), pe::retention_compact_text(a),
                                  vz::json::to_file_text(pe::to_json_value(a))}) {
    auto back = pe::read_retention_analysis(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, a);
  }
}

TEST(RetentionJson, MissingFieldsDefaultsAndErrors) {
  const std::string doc = pe::retention_document_text(sample());
  // Older documents: no diagnostics, or diagnostics without theme_warning / underfilled_sessions.
  auto no_diag = pe::read_retention_analysis(
      pe::retention_json_text([&] {
        auto v = pe::to_ordered_json(sample());
        // Dropping the key from the tree removes the whole nested object and leaves the commas
        // right, which cutting it out of the text would not do so easily.
        v.erase("diagnostics");
        return v;
      }(), 2));
  ASSERT_TRUE(no_diag) << no_diag.error();
  EXPECT_EQ(no_diag->diagnostics, pe::BasketDiagnostics{});
  // Each cut must leave valid JSON. underfilled_sessions is the last key of its object, so the
  // comma before it goes too; theme_warning has keys after it, so its own trailing comma goes
  // instead.
  auto old = pe::read_retention_analysis(without(without(doc, ",\n    \"underfilled_sessions\": 0"),
                                                 "\n    \"theme_warning\": null,"));
  ASSERT_TRUE(old) << old.error();
  EXPECT_FALSE(old->diagnostics.theme_warning);

  // Expected errors are prefixes: where one ends in "line " or "column ", the position is left
  // open. The repeated class_id is reported although the other fields are missing as well, so
  // duplicates are caught before completeness is checked. An array is taken as a positional
  // record, which is why "[]" fails on its length and not on its type.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {without(doc, "\n  \"computed_at\": \"2025-09-15T08:30:00+02:00\","), "missing field `computed_at` at line "},
      {"{\"class_id\":\"5A\",\"class_id\":\"5B\"}", "duplicate field `class_id` at line 1 column "},
      {doc + " x", "trailing characters at line "},
      {"[]", "invalid length 0, expected struct PeriodRetentionAnalysis with 14 elements at line 1 column "},
      {"\"x\"", "invalid type: string \"x\", expected struct PeriodRetentionAnalysis at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = pe::read_retention_analysis(c.text);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
  }
  // A day_offset written 1.0 is refused, a retention written 1 is read as 1.0, null for a float refused.
  auto bad = pe::read_retention_analysis(
      [&] { std::string t = doc; return t.replace(t.find("\"day_offset\": 1"), 15, "\"day_offset\": 1.0"); }());
  // The search finds the second point of the curve, the first place where day_offset is 1. Integer
  // fields take no float, even a whole one.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("invalid type: floating point `1.0`, expected u32"), std::string::npos) << bad.error();
  auto one = pe::read_retention_analysis(
      [&] { std::string t = doc; return t.replace(t.find("\"retention\": 1.0"), 16, "\"retention\": 1"); }());
  // The opening quote in the searched text keeps it from matching inside "avg_retention", so the
  // first point of the curve is the one changed.
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->template_curves[0].points[0].retention, 1.0);
  auto null = pe::read_retention_analysis(
      [&] { std::string t = doc; return t.replace(t.find("\"avg_retention\": 0.75"), 21, "\"avg_retention\": null"); }());
  ASSERT_FALSE(null);
  EXPECT_NE(null.error().find("invalid type: null, expected f64"), std::string::npos) << null.error();
  // Unknown keys are skipped at any level.
  auto extra = pe::read_retention_analysis(without(doc, "{") .insert(0, "{\"zz\": [1, {\"a\": 2}],"));
  // The document's opening brace was replaced by one followed by an unknown key, whose nested
  // array and object must be consumed whole before the known fields go on.
  EXPECT_TRUE(extra) << extra.error();
}

TEST(RetentionJson, PositionalRecords) {
  const auto a = sample();
  // Values stand in declaration order: date, day_offset, retention, is_activation, stability. The
  // 1 and the 3 are integers on purpose, since float fields accept them here as well.
  const std::string point = "[\"01_09_2025\",0,1,true,3]";
  const std::string curve = "[\"6eme/a.sty\",\"a\",[\"01_09_2025\"],1,0.7165313105737893,3,0.75,[" + point + "]]";
  // A positional analysis may stop before diagnostics; a positional diagnostics before underfilled_sessions.
  auto r = pe::read_retention_analysis("[\"5A\",0,\"P\",\"01_09_2025\",\"02_09_2025\",1,1,0.75,0.75,0.75,[" + curve +
                                       "],[],\"t\"]");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->template_curves[0].points[0], a.template_curves[0].points[0]);
  EXPECT_EQ(r->diagnostics, pe::BasketDiagnostics{});
  // Four of the five diagnostics values, with null as the absent theme warning; only
  // underfilled_sessions is left out.
  auto d = pe::read_retention_analysis("[\"5A\",0,\"P\",\"a\",\"b\",1,1,0.75,0.75,0.75,[],[],\"t\",[[],0,null,0]]");
  ASSERT_TRUE(d) << d.error();
  // A curve has no optional tail, so one value of eight is refused. The error names the inner
  // record and not the analysis around it.
  auto short_curve = pe::read_retention_analysis("[\"5A\",0,\"P\",\"a\",\"b\",1,1,0.75,0.75,0.75,[[\"x\"]],[],\"t\"]");
  ASSERT_FALSE(short_curve);
  EXPECT_EQ(short_curve.error().substr(0, 63), "invalid length 1, expected struct TemplateCurve with 8 elements");
  // Two values are too few, while four passed above; the message still gives the full count of
  // five.
  auto short_diag = pe::read_retention_analysis("[\"5A\",0,\"P\",\"a\",\"b\",1,1,0.75,0.75,0.75,[],[],\"t\",[[],0]]");
  ASSERT_FALSE(short_diag);
  EXPECT_NE(short_diag.error().find("expected struct BasketDiagnostics with 5 elements"), std::string::npos);
}

TEST(RetentionDocument, StoredAndLoadedPerClassAndPeriod) {
  vz::test::TempDir tmp;
  auto path = pe::retention_document_path(tmp.path(), "5eme", "5A", 0);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, tmp.path() / "5eme" / "analysis" / "retention_5A_period_0.json");

  const auto a = sample();
  // Nothing has been created below the temporary folder yet, so storing has to make the level and
  // analysis folders itself.
  ASSERT_TRUE(pe::store_retention_document(tmp.path(), "5eme", "5A", 0, a));
  EXPECT_EQ(vz::test::read_file(*path), pe::retention_document_text(a));
  auto b = a;
  b.class_id = "5B";
  ASSERT_TRUE(pe::store_retention_document(tmp.path(), "5eme", "5B", 0, b));  // same folder, own file

  auto loaded = pe::load_retention_document(tmp.path(), "5eme", "5A", 0);
  ASSERT_TRUE(loaded) << loaded.error();
  // There are two layers to unwrap: the outer result tells success from error, and the inner
  // optional tells whether a document exists. Hence the double dereference below.
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, a);
  EXPECT_EQ((*pe::load_retention_document(tmp.path(), "5eme", "5B", 0))->class_id, "5B");
  // Period 1 was never analysed: nothing.
  auto missing = pe::load_retention_document(tmp.path(), "5eme", "5A", 1);
  // A document that does not exist is a success without a value, so callers can tell "not analysed
  // yet" from a damaged file, which is an error.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // A document of another class id at that name is answered as it is.
  vz::test::write_file(tmp.path() / "5eme" / "analysis" / "retention_5C_period_0.json", pe::retention_document_text(a));
  EXPECT_EQ((*pe::load_retention_document(tmp.path(), "5eme", "5C", 0))->class_id, "5A");
}

TEST(RetentionDocument, DamagedOrUnreadableDocuments) {
  vz::test::TempDir tmp;
  const fs::path folder = tmp.path() / "4eme" / "analysis";
  fs::create_directories(folder);
  // The comma goes with the line, so the text stays valid JSON and the failure is the missing
  // field, not a syntax error.
  const std::string damaged = without(pe::retention_document_text(sample()), "\n  \"computed_at\": \"2025-09-15T08:30:00+02:00\",");
  vz::test::write_file(folder / "retention_4A_period_0.json", damaged);
  auto r = pe::load_retention_document(tmp.path(), "4eme", "4A", 0);
  ASSERT_FALSE(r);
  // Reading stops at the end of the object: its last line, column 1.
  const auto lines = std::count(damaged.begin(), damaged.end(), '\n') + 1;
  // The text has no final newline, so its line count is the number of newlines plus one, and the
  // last line holds only the closing brace.
  EXPECT_EQ(r.error(), "Erreur parsing analyse retention: missing field `computed_at` at line " + std::to_string(lines) +
                           " column 1");
  EXPECT_EQ(vz::test::read_file(folder / "retention_4A_period_0.json"), damaged);  // left untouched

  // The bytes are checked as UTF-8 before any parsing, so this is a reading error ("lecture"), not
  // a parsing one, although class_id is the only field present.
  vz::test::write_file(folder / "retention_4A_period_1.json", "{\"class_id\": \"\xff\"}");
  auto latin = pe::load_retention_document(tmp.path(), "4eme", "4A", 1);
  ASSERT_FALSE(latin);
  EXPECT_EQ(latin.error(), "Erreur lecture analyse retention: stream did not contain valid UTF-8");

  // A folder under the document's name exists but cannot be read as a file. It must give an error
  // and not pass for a missing document.
  fs::create_directories(folder / "retention_4A_period_2.json");
  auto dir = pe::load_retention_document(tmp.path(), "4eme", "4A", 2);
  ASSERT_FALSE(dir);
  // Only the fixed prefix is compared, because the rest of the message may differ between systems.
  EXPECT_EQ(dir.error().substr(0, 34), "Erreur lecture analyse retention: ");
}

TEST(RetentionDocument, FolderFailuresAndUnsafeNames) {
  vz::test::TempDir root;
  // The base lies one level below the temporary folder, so a path that climbs out with ".." still
  // lands inside root, where the checks at the end can see it and nothing outside is touched.
  const fs::path base = root.path() / "base";
  fs::create_directories(base);
  struct {
    const fs::path& path() const { return p; }
    fs::path p;
  } tmp{base};
  // A plain file where the analysis folder should be: the folder error, and no document.
  fs::create_directories(tmp.path() / "3eme");
  vz::test::write_file(tmp.path() / "3eme" / "analysis", "x");
  auto r = pe::store_retention_document(tmp.path(), "3eme", "3A", 0, sample());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  // Names from the planning document never leave the generated base folder.
  for (auto [level, cls] : {std::pair{"../x", "5A"}, {"5eme", "../../etc/x"}, {"/tmp", "5A"}, {"5eme", "a/b"}}) {
    // Each pair spoils one of the two names, by climbing out, by an absolute path or by a
    // separator inside the class. The absolute level matters because joining an absolute
    // std::filesystem path to a base discards the base.
    auto s = pe::store_retention_document(tmp.path(), level, cls, 0, sample());
    ASSERT_FALSE(s) << level << " " << cls;
    EXPECT_EQ(s.error(), "Chemin invalide : traversée de répertoire interdite");
    // Loading refuses these names with an error too; it does not answer "no document".
    EXPECT_FALSE(pe::load_retention_document(tmp.path(), level, cls, 0));
  }
  EXPECT_FALSE(fs::exists(root.path() / "x"));
  EXPECT_FALSE(fs::exists(root.path() / "etc"));
}
