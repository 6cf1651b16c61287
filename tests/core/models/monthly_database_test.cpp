#include "core/models/monthly_database.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json/record.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/month_file_reader.hpp"
#include "core/models/naming.hpp"
#include "core/util/utf8.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::models {
namespace {

namespace fs = std::filesystem;

QuestionSetJson series(const std::string& classe, const std::string& date, const std::string& enonce = "e") {
  QuestionSetJson s{classe, date, {}};
  s.questions["question1"] = {"t", enonce, "r", "d", "", std::nullopt};
  return s;
}

MonthlyDatabase with_ids(const std::vector<std::string>& ids) {
  MonthlyDatabase db;
  for (const auto& id : ids) db[id] = series("6A", "15_09_2025");
  return db;
}

TEST(Naming, SessionNumbers) {
  struct Case {
    const char* id;
    std::uint32_t n;
  };
  for (const auto& c : std::vector<Case>{{"ZR12_15_09_2025_6A", 12},
                                         {"ZR_15_09_2025_6A", 0},
                                         {"ZR4294967295_x", 4294967295u},
                                         {"ZR4294967296_x", 0},
                                         {"ZR", 0},
                                         {"zr3_x", 0},
                                         {"Z", 0},
                                         {"ZR007", 7}})
    EXPECT_EQ(parse_session_number(c.id), c.n) << c.id;
}

TEST(Naming, NextNumberedFileName) {
  struct Case {
    std::vector<std::string> files;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "ZR_15_03_2025_5A"},
      {{"ZR_15_03_2025_5A.pdf", "ZR3_15_03_2025_5A.pdf"}, "ZR4_15_03_2025_5A"},
      {{"ZR7_15_03_2025_5A.pdf"}, "ZR8_15_03_2025_5A"},
      {{"ZR_15_03_2025_5A.tex"}, "ZR_15_03_2025_5A"},
      {{"ZRx_15_03_2025_5A.pdf", "zr2_15_03_2025_5A.pdf", "ZR0_15_03_2025_5A.pdf", "ZR-3_15_03_2025_5A.pdf"},
       "ZR_15_03_2025_5A"},
      {{"ZR+4_15_03_2025_5A.pdf", "ZR9_15_03_2025_5A2.pdf", "ZR9_16_03_2025_5A.pdf"}, "ZR5_15_03_2025_5A"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& f : c.files) test::write_file(dir / f, "x");
    EXPECT_EQ(next_numbered_file_name("15_03_2025", "5A", dir.path(), "pdf"), c.expected);
  }
  EXPECT_EQ(next_numbered_file_name("d", "c", "/nonexistent/folder", "pdf"), "ZR_d_c");
}

TEST(Naming, DateSortKey) {
  EXPECT_EQ(date_sort_key("15_09_2025"), (DateSortKey{2025, 9, 15}));
  EXPECT_EQ(date_sort_key("7_3_2026"), (DateSortKey{2026, 3, 7}));
  EXPECT_EQ(date_sort_key("15_09"), (DateSortKey{}));
  EXPECT_EQ(date_sort_key("ab_09_2025"), (DateSortKey{2025, 9, 0}));
  EXPECT_EQ(date_sort_key("2025-09-15"), (DateSortKey{}));
  EXPECT_GT(date_sort_key("01_10_2025"), date_sort_key("15_09_2025"));
}

TEST(MonthlyDatabase, NextSeriesIdentifier) {
  struct Case {
    std::vector<std::string> ids;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "ZR_15_09_2025_6A"},
      {{"ZR_15_09_2025_6A"}, "ZR2_15_09_2025_6A"},
      {{"ZR_15_09_2025_6A", "ZR2_15_09_2025_6A"}, "ZR3_15_09_2025_6A"},
      {{"ZR_15_09_2025_6A", "ZR2_15_09_2025_6A", "ZR5_15_09_2025_6A"}, "ZR6_15_09_2025_6A"},
      {{"ZR_15_09_2025_6A", "ZR07_15_09_2025_6A"}, "ZR8_15_09_2025_6A"},
      {{"ZR_15_09_2025_6A", "ZRx_15_09_2025_6A", "ZR-3_15_09_2025_6A", "ZR9_15_09_2025_6B", "ZR9_16_09_2025_6A"},
       "ZR2_15_09_2025_6A"},
      {{"ZR2_15_09_2025_6A"}, "ZR_15_09_2025_6A"},
      {{"ZR_15_09_2025_6A", "ZR4294967295_15_09_2025_6A"}, "ZR4294967296_15_09_2025_6A"},
  };
  for (const auto& c : cases) EXPECT_EQ(next_series_id(with_ids(c.ids), "15_09_2025", "6A"), c.expected);
}

TEST(MonthlyDatabase, FindSeriesNeverAnswersAnotherClass) {
  MonthlyDatabase db;
  db["ZR3_15_09_2025_6A"] = series("6A", "15_09_2025", "a3");
  db["ZR12_15_09_2025_6A"] = series("6A", "15_09_2025", "a12");
  db["ZR20_15_09_2025_6B"] = series("6B", "15_09_2025", "b20");
  db["ZR_6C_15_09_2025"] = series("6C", "15_09_2025", "old");
  db["ZR_15_09_2025_6D"] = series("6D", "15_09_2025", "d");
  db["ZR7_15_09_2025_6eme"] = series("6eme", "15_09_2025", "level");
  struct Case {
    std::string classe;
    std::optional<std::string> id;
    std::string expected;  // enonce of question 1, or the error
  };
  const std::vector<Case> cases = {
      {"6A", std::nullopt, "a12"},
      {"6C", std::nullopt, "old"},
      {"6D", std::nullopt, "d"},
      {"6B", std::nullopt, "b20"},
      // Only the 6B and 6A series exist on that date for the others: the series for the whole level is theirs.
      {"6E", std::nullopt, "level"},
      {"6A", "ZR12_15_09_2025_6A", "a12"},
      {"6A", "ZR9_15_09_2025_6A", "Série 'ZR9_15_09_2025_6A' non trouvée dans la database"},
      {"6A", "ZR20_15_09_2025_6B", "Série 'ZR20_15_09_2025_6B' non trouvée dans la database"},
  };
  for (const auto& c : cases) {
    auto s = find_series(db, c.classe, "15_09_2025", c.id, std::string("6eme"));
    EXPECT_EQ(s ? s->questions.at("question1").enonce : s.error(), c.expected) << c.classe;
  }
  MonthlyDatabase other;
  other["ZR3_15_09_2025_6B"] = series("6B", "15_09_2025");
  EXPECT_EQ(find_series(other, "6A", "15_09_2025", std::nullopt, std::nullopt).error(),
            "Série non trouvée pour 6A / 15_09_2025");
}

TEST(MonthlyDatabase, FileNamesFollowTheParsedDate) {
  EXPECT_EQ(monthly_database_file_name(*series_month("15_09_2025")), "database_2025_09.json");
  EXPECT_EQ(monthly_database_file_name(*series_month("1_9_2025")), "database_2025_09.json");
  for (const char* bad : {"2025-09-15", "15_09", "31_02_2025", "15_13_2025", "a_b_c", "15_09_2025_x"})
    EXPECT_EQ(series_month(bad).error(), kSaveDateError) << bad;
  EXPECT_TRUE(canonical_series_month("15_09_2025"));
  for (const char* loose : {"1_9_2025", "15_9_25", "+15_09_2025", "15_09_25"})
    EXPECT_EQ(canonical_series_month(loose).error(), kSaveDateError) << loose;
}

TEST(MonthlyDatabase, WrittenText) {
  MonthlyDatabase db;
  EXPECT_EQ(write_monthly_database(db), "{}");
  db["ZR_15_09_2025_6A"] = series("6A", "15_09_2025", "é");
  db["ZR2_15_09_2025_6A"] = series("6A", "15_09_2025");
  db["ZR10_15_09_2025_6A"] = series("6A", "15_09_2025");
  std::string text = write_monthly_database(db);
  auto a = text.find("ZR10_"), b = text.find("ZR2_"), c = text.find("ZR_");
  EXPECT_TRUE(a < b && b < c) << text;
  EXPECT_NE(text.find("\"é\""), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\n  \"ZR10_15_09_2025_6A\": {\n    \"classe\": \"6A\",\n"));
  EXPECT_TRUE(text.ends_with("}\n  }\n}"));
  auto back = read_monthly_database(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, db);
  // A repeated identifier keeps the later series.
  auto dup = read_monthly_database(R"({"a":{"classe":"1","date":"d","questions":{}},"a":{"classe":"2","date":"d","questions":{}}})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->at("a").classe, "2");
}

// The texts the readers of month files must agree on: the program's own file (escapes, accents,
// an emoji, a blank statement, a batch's "origin" and "drawn_from"), the forms left to the strict
// reader, broken files, and every byte of a small file cut there or replaced.
MonthlyDatabase program_written_database() {
  MonthlyDatabase db;
  db["ZR_15_09_2025_6A"] = series("6A", "15_09_2025", "é \"cité\" \\frac{1}{2}\n\tfin 😀");
  db["ZR2_15_09_2025_6A"] = series("", "15_09_2025");
  db["ZR2_15_09_2025_6A"].questions["question2"] = {"Thème", "", "r", "d", "template:a.sty", std::string("src")};
  db["ZR2_15_09_2025_6A"].origin = "batch";
  db["ZR2_15_09_2025_6A"].drawn_from = std::map<std::string, std::string>{{"a.sty", "00ff"}, {"b.sty", "11"}};
  db["ZR3_15_09_2025_6A"] = series("6A", "15_09_2025");
  db["ZR3_15_09_2025_6A"].origin = "generator";

  return db;
}

std::vector<std::string> month_file_texts() {
  const std::string written = write_monthly_database(program_written_database());
  const std::string q = R"("question1":{"theme":"t","enonce":"e","reponse":"r","details":"d","prompt":"p")";
  std::vector<std::string> texts = {
      written, "{}", " {} \n", "\xEF\xBB\xBF{}", "{} x", "[]", "",
      R"({"a":{"classe":"1","date":"d","questions":{}},"a":{"classe":"2","date":"d","questions":{}}})",
      R"({"a":{"date":"d","questions":{},"classe":"c"}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"classe":"c"}})",
      R"({"a":{"classe":"c","date":"d"}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"extra":[1,{"x":null}]}})",
      R"({"a":{"classe":5,"date":"d","questions":{}}})",
      R"({"a":{"classe":"c","date":"d","questions":{)" + q + R"(}}}})",
      R"({"a":{"classe":"c","date":"d","questions":{)" + q + R"(,"sty_source":null}}}})",
      R"({"a":{"classe":"c","date":"d","questions":{)" + q + R"(,"sty_source":"s","theme":"t"}}}})",
      R"({"a":{"classe":"c","date":"d","questions":{)" + q + R"(,"katex":true}}}})",
      R"({"a":{"classe":"c","date":"d","questions":{"question1":{"theme":"t"}}}})",
      R"({"a":{"classe":"c","date":"d","questions":{)" + q + "}," + q + R"(}}}})",
      R"({"a":{"classe":"\u00e9\ud83d\ude00\/\b\f\r","date":"d","questions":{}}})",
      R"({"a":{"classe":"\u0000","date":"d","questions":{}}})",
      R"({"a":{"classe":"\ud83d","date":"d","questions":{}}})",
      R"({"a":{"classe":"\ude00","date":"d","questions":{}}})",
      R"({"a":{"classe":"\x","date":"d","questions":{}}})",
      "{\"a\":{\"classe\":\"\xC3\",\"date\":\"d\",\"questions\":{}}}",
      "{\"a\":{\"classe\":\"\xED\xA0\x80\",\"date\":\"d\",\"questions\":{}}}",
      "{\"a\":{\"classe\":\"\t\",\"date\":\"d\",\"questions\":{}}}",
      R"({"a":{"classe":"c","date":"d","questions":{}},})",
      R"({"a":{"classe":"c","date":"d","questions":{},"origin":"generator"}})",
      R"({"a":{"origin":"batch","drawn_from":{},"classe":"c","date":"d","questions":{}}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"origin":"batch","origin":"batch"}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"origin":null}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"drawn_from":{"x":"1","x":"2"}}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"drawn_from":{"x":1}}})",
      R"({"a":{"classe":"c","date":"d","questions":{},"drawn_from":{"x":"1"},"drawn_from":{}}})",
      R"({"a":{"classe":"c","date":"d","questions":{}})",
      // Themes: the same one written with an escape and without, blank ones (a no-break space is
      // blank), one given twice in a series, another series' own; a question key given twice.
      R"({"b":{"classe":"c","date":"d","questions":{"q1":{"theme":"Th\u00e8me","enonce":"","reponse":"","details":""},)"
      R"("q2":{"theme":"Thème","enonce":"e","reponse":"r","details":"d"},"q3":{"theme":" \t","enonce":"","reponse":"","details":""},)"
      R"("q4":{"theme":"\u00a0","enonce":"","reponse":"","details":""},"q5":{"theme":"","enonce":"","reponse":"","details":""}}},)"
      R"("a":{"classe":"c","date":"d","questions":{"q1":{"theme":"Z","enonce":"","reponse":"","details":""},)"
      R"("q2":{"theme":"A","enonce":"","reponse":"","details":""},"q3":{"theme":"Z","enonce":"","reponse":"","details":""}}}})",
      R"({"a":{"classe":"c","date":"d","questions":{"q":{"theme":"A","enonce":"","reponse":"","details":""},)"
      R"("q":{"theme":"B","enonce":"","reponse":"","details":""}}}})",
      // Latin-1, as another system's editor saves it: the theme read as Windows-1252.
      "{\"a\":{\"classe\":\"c\",\"date\":\"d\",\"questions\":{\"q\":{\"theme\":\"G\xe9om\xe9trie \x80\",\"enonce\":\"\xe9\",\"reponse\":\"\",\"details\":\"\"}}}}",
  };
  // Every byte of a small file cut there, or replaced by a character that breaks or keeps the form.
  std::string small = R"({"Z":{"classe":"c","date":"d","questions":{"q":{"theme":"é","enonce":"a\nb","reponse":"r","details":"d","prompt":"p","sty_source":"s"}}}})";
  for (std::size_t i = 0; i < small.size(); ++i) {
    texts.push_back(small.substr(0, i));
    for (char c : {'"', '\\', '{', '}', ',', ':', ' ', 'x', '\x01', '\xC3'}) {
      std::string t = small;
      t[i] = c;
      texts.push_back(t);
    }
  }
  return texts;
}

// Month files are read in one pass when they have the plain form, else by the strict reader: the
// answer (records, or the error text) is the strict reader's for every text.
TEST(MonthlyDatabase, EveryTextReadsAsTheStrictReaderReadsIt) {
  const MonthlyDatabase db = program_written_database();
  const std::string written = write_monthly_database(db);
  ASSERT_TRUE(read_plain_month_file(written)) << "the program's own files take the one-pass reader";
  EXPECT_EQ(*read_plain_month_file(written), db);
  for (const auto& t : month_file_texts()) {
    auto ours = read_monthly_database(t);
    // A text that is not UTF-8 is read as the Latin-1 it then is.
    auto strict = json::read_text_as<MonthlyDatabase>(util::is_valid_utf8(t) ? t : month_file_text_from_latin1(t));
    ASSERT_EQ(ours.has_value(), strict.has_value()) << t;
    if (ours) EXPECT_EQ(*ours, *strict) << t;
    else EXPECT_EQ(ours.error(), strict.error()) << t;
  }
}

// The dashboard's counts of a text are those of its records, for every text: a text of the plain
// form is counted in one pass without its records, any other from what read_monthly_database reads
// (or refused with its error).
TEST(MonthSummary, CountsAreThoseOfTheRecordsForEveryText) {
  for (const auto& t : month_file_texts()) {
    auto counts = summarize_month_text(t);
    auto records = read_monthly_database(t);
    ASSERT_EQ(counts.has_value(), records.has_value()) << t;
    if (records) EXPECT_EQ(*counts, summarize_month(*records)) << t;
    else EXPECT_EQ(counts.error(), records.error()) << t;
    // The one-pass count takes exactly the texts the one-pass reader takes.
    auto plain = summarize_plain_month_file(t);
    auto plain_records = read_plain_month_file(t);
    ASSERT_EQ(plain.has_value(), plain_records.has_value()) << t;
    if (plain) EXPECT_EQ(*plain, summarize_month(*plain_records)) << t;
  }
  // What the counts of the themes' text are: "Th\u00e8me" and "Thème" are one theme, blank themes
  // count nowhere, each series keeps its own (positions among the file's themes, in byte order).
  auto sum = summarize_month_text(
      R"({"b":{"classe":"c","date":"d","questions":{"q1":{"theme":"Th\u00e8me","enonce":"","reponse":"","details":""},)"
      R"("q2":{"theme":"Thème","enonce":"e","reponse":"r","details":"d"},"q3":{"theme":"\u00a0","enonce":"","reponse":"","details":""}}},)"
      R"("a":{"classe":"c","date":"d","questions":{"q1":{"theme":"Z","enonce":"","reponse":"","details":""},)"
      R"("q2":{"theme":"A","enonce":"","reponse":"","details":""},"q3":{"theme":"Z","enonce":"","reponse":"","details":""}}}})");
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->series, 2u);
  EXPECT_EQ(sum->themes, (std::map<std::string, std::uint32_t>{{"A", 1}, {"Thème", 2}, {"Z", 2}}));
  EXPECT_EQ(sum->sets, (std::vector<MonthSummary::Series>{{"a", {{0, 1}, {2, 2}}}, {"b", {{1, 2}}}}));
}

DatabaseChange<std::string> add_series(const std::string& classe, const std::string& date) {
  return [=](MonthlyDatabase& db) -> std::expected<std::string, std::string> {
    auto id = next_series_id(db, date, classe);
    db[id] = series(classe, date);
    return id;
  };
}

TEST(MonthlyDatabase, UnreadableFilesAreNeverReplaced) {
  struct Case {
    std::string content;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"not json", "Database JSON invalide ("},
      {"[]", "Database JSON invalide ("},
      {std::string("{\"a\":\"\xff\"}"), "Database JSON invalide ("},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    fs::path file = dir / "database_2025_09.json";
    test::write_file(file, c.content);
    auto r = update_monthly_database(file, add_series("6A", "15_09_2025"));
    ASSERT_FALSE(r) << c.content;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    EXPECT_EQ(test::read_file(file), c.content);
  }
}

TEST(MonthlyDatabase, ConcurrentSavesAllLand) {
  test::TempDir dir;
  fs::path file = dir / "database" / "database_2025_09.json";
  fs::create_directories(file.parent_path());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(update_monthly_database(file, add_series("6A", "15_09_2025")));
      (void)t;
    });
  for (auto& w : writers) w.join();
  auto db = load_monthly_database(file);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->size(), 40u);
  EXPECT_TRUE(db->contains("ZR_15_09_2025_6A"));
  EXPECT_TRUE(db->contains("ZR40_15_09_2025_6A"));
}

// A second process killed while it rewrites the file leaves a file that still reads, with every
// series stored before.
TEST(MonthlyDatabase, ProcessKilledDuringSaveLeavesEarlierSeries) {
  test::TempDir dir;
  fs::path file = dir / "database_2025_09.json";
  MonthlyDatabase big;
  // A file of a few megabytes, so that a rewrite takes long enough to be interrupted.
  for (int i = 0; i < 400; ++i) {
    QuestionSetJson s{"6A", "15_09_2025", {}};
    for (int q = 1; q <= 20; ++q)
      s.questions["question" + std::to_string(q)] = {"theme", std::string(300, 'x'), "r", "d", "", std::nullopt};
    big[i == 0 ? "ZR_15_09_2025_6A" : "ZR" + std::to_string(i + 1) + "_15_09_2025_6A"] = s;
  }
  test::write_file(file, write_monthly_database(big));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) (void)update_monthly_database(file, add_series("6A", "15_09_2025"));
  }
  // Kill the child while one of its temporaries is being written.
  std::string prefix = ".database_2025_09.json.tmp-";
  bool seen = false;
  auto until = std::chrono::steady_clock::now() + vz::test::patience(std::chrono::seconds(20));
  while (!seen && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path(), ec))
      if (e.path().filename().string().starts_with(prefix)) seen = true;
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(seen);

  auto db = load_monthly_database(file);
  ASSERT_TRUE(db) << db.error();
  for (const auto& [id, s] : big) EXPECT_TRUE(db->contains(id)) << id;
  // The lock died with the process: this process saves at once.
  auto next = update_monthly_database(file, add_series("6A", "15_09_2025"));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, "ZR" + std::to_string(db->size() + 1) + "_15_09_2025_6A");
}

}  // namespace
}  // namespace vz::models
