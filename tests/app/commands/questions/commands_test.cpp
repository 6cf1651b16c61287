// The question-set operations on temporary workspaces.
#include "app/commands/questions/questions.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/shared/workspace_root.hpp"
#include "core/models/monthly_database.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::questions {
namespace {

namespace fs = std::filesystem;
using models::QuestionSetDto;
using models::SingleQuestionDto;

// The refusal text the path checks share. The tests compare it whole, accents included, so a
// change of wording has to be made here as well.
constexpr const char* kTraversal = "Chemin invalide : traversée de répertoire interdite";

// Builds a series of one question. Tests that store several series pass a different statement for
// each, then read it back to tell which one was answered.
QuestionSetDto set_of(const std::string& classe, const std::string& date, const std::string& enonce = "e") {
  return QuestionSetDto{classe, date, {SingleQuestionDto{"t", enonce, "r", "d", "", std::nullopt}}};
}

// Creates the parent folders first, so a test can name a file deep in an empty workspace. The
// default content is not valid JSON, which matters only to commands that parse the file.
void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  test::write_file(p, content);
}

// Keeps the order of the given paths, since the preview test checks page order on the result.
std::vector<std::string> names_of(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
  return out;
}

// ---------------------------------------------------------------- series being composed

TEST(ComposedSeries, GetAndUpdateKeepToTwentyQuestions) {
  auto fresh = new_question_set("", "15_09_2025");
  EXPECT_EQ(fresh.classe, "");
  EXPECT_EQ(fresh.questions, std::vector<SingleQuestionDto>(3));
  SingleQuestionDto given{"t", "new", "r", "d", "p", "s.sty"};

  // Index 19 is the last one allowed. The series grows from 3 to 20 questions, with blank ones
  // filling indices 3 to 18.
  auto nineteen = update_question(fresh, 19, given);
  ASSERT_EQ(nineteen.questions.size(), 20u);
  EXPECT_EQ(nineteen.questions[19], given);
  EXPECT_EQ(nineteen.questions[18], SingleQuestionDto{});
  // One index further, the update changes nothing and reports no error: the series comes back as
  // it was.
  EXPECT_EQ(update_question(fresh, 20, given), fresh);

  // A stored series may already be longer than twenty. Question 25 can then be read but not
  // updated, so the limit applies to the index even when the question exists.
  QuestionSetDto thirty{"6A", "d", std::vector<SingleQuestionDto>(30)};
  thirty.questions[25].enonce = "25";
  EXPECT_EQ(update_question(thirty, 25, given), thirty);
  EXPECT_EQ(get_question(thirty, 25).enonce, "25");
  EXPECT_EQ(get_question(fresh, 3), SingleQuestionDto{});
  // The largest index must not wrap: adding one to it gives 0, which would pass a size check
  // written as index + 1 <= size.
  EXPECT_EQ(get_question(fresh, UINT64_MAX), SingleQuestionDto{});
  EXPECT_EQ(update_question(QuestionSetDto{"6A", "d", {}}, 0, given).questions.size(), 1u);
}

// ---------------------------------------------------------------- monthly database

TEST(MonthlyDatabaseSave, IdentifiersAndOverride) {
  test::TempDir ws;
  std::string base = ws.path().string();
  std::vector<std::string> ids;
  // Saving without an identifier adds a series and overwrites none: the first has no number, the
  // next ones take ZR2 and ZR3. The month file comes from the date, so 15_09_2025 goes to
  // database_2025_09.json.
  for (int i = 0; i < 3; ++i) {
    auto r = save_to_database(set_of("6A", "15_09_2025", "v" + std::to_string(i)), base, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->db_path, (ws / "6A" / "database" / "database_2025_09.json").string());
    ids.push_back(r->zr_id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ZR_15_09_2025_6A", "ZR2_15_09_2025_6A", "ZR3_15_09_2025_6A"}));

  // An identifier given by the caller replaces that entry in place instead of taking the next
  // number.
  ASSERT_TRUE(save_to_database(set_of("6A", "15_09_2025", "replaced"), base, "ZR2_15_09_2025_6A"));
  auto two = load_question_set_from_database(base, "6A", "15_09_2025", "ZR2_15_09_2025_6A");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->questions.at(0).enonce, "replaced");
  // The neighbouring entry must survive the rewrite of the month file with its first content.
  auto first = load_question_set_from_database(base, "6A", "15_09_2025", "ZR_15_09_2025_6A");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->questions.at(0).enonce, "v0");

  // The command form answers compact JSON text with dbPath before zrId; the comparison is on the
  // text, so the key order counts.
  auto text = save_question_set(set_of("6A", "16_09_2025"), base, std::nullopt);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"dbPath":")" + (ws / "6A" / "database" / "database_2025_09.json").string() +
                       R"(","zrId":"ZR_16_09_2025_6A"})");
}

TEST(MonthlyDatabaseSave, RefusalsLeaveNothingBehind) {
  test::TempDir ws;
  std::string base = ws.path().string();
  struct Case {
    QuestionSetDto set;
    std::optional<std::string> override_id;
    std::string error;
  };
  // The rows also fix which check speaks first: "15_09_2025/x" is reported as a traversal, not as
  // a bad date. 31_02_2025 has the right shape but is no calendar day. The name with a null
  // character is built with an explicit length of 4, because a plain literal would end at "6A".
  const std::vector<Case> cases = {
      {set_of("6A", "2025-09-15"), std::nullopt, "Format de date invalide (attendu: JJ_MM_YYYY)"},
      {set_of("6A", "15_09"), std::nullopt, "Format de date invalide (attendu: JJ_MM_YYYY)"},
      {set_of("6A", "15_9_25"), std::nullopt, "Format de date invalide (attendu: JJ_MM_YYYY)"},
      {set_of("6A", "31_02_2025"), std::nullopt, "Format de date invalide (attendu: JJ_MM_YYYY)"},
      {set_of("6A", "15_09_2025/x"), std::nullopt, kTraversal},
      {set_of("../6A", "15_09_2025"), std::nullopt, kTraversal},
      {set_of("6A\\x", "15_09_2025"), std::nullopt, kTraversal},
      {set_of(std::string("6A\0x", 4), "15_09_2025"), std::nullopt, "Nom de classe invalide : caractère nul interdit"},
      // The empty class and "." would name the base folder itself (base/database/...).
      {set_of("", "15_09_2025"), std::nullopt, "Nom de classe vide"},
      {set_of(".", "15_09_2025"), std::nullopt, kTraversal},
      // "5A " or "a\nb" would file a folder beside "5A" or a name no listing finds.
      {set_of("5A ", "15_09_2025"), std::nullopt, "Nom de classe invalide : pas d'espace au début ni à la fin du nom"},
      {set_of(" 5A", "15_09_2025"), std::nullopt, "Nom de classe invalide : pas d'espace au début ni à la fin du nom"},
      {set_of("a\nb", "15_09_2025"), std::nullopt, "Nom de classe invalide : retour à la ligne ou caractère de contrôle interdit"},
      {set_of("6A", "15_09_2025"), "../ZR_x", kTraversal},
      {set_of("6A", "15_09_2025"), "", "Identifiant de série vide"},
  };
  for (const auto& c : cases) {
    auto r = save_to_database(c.set, base, c.override_id);
    ASSERT_FALSE(r) << c.set.classe << " " << c.set.date;
    EXPECT_EQ(r.error(), c.error);
  }
  // Every refusal has to come before the class folder is created; a check made after that step
  // would leave an empty folder here.
  EXPECT_TRUE(fs::is_empty(ws.path()));
  EXPECT_EQ(save_question_set_legacy(set_of(".", "15_09_2025"), base).error(), kTraversal);
  // A blank class would name the base folder, or a folder " ": one rule for every command.
  for (const char* classe : {"", " ", "\t "}) {
    // A name made only of blanks is reported as empty, not as having a space at its ends: the
    // emptiness check looks at the trimmed name and comes first.
    EXPECT_EQ(save_question_set_legacy(set_of(classe, "15_09_2025"), base).error(), "Nom de classe vide") << classe;
    EXPECT_EQ(save_question_set(set_of(classe, "15_09_2025"), base, std::nullopt).error(), "Nom de classe vide") << classe;
  }
  EXPECT_TRUE(fs::is_empty(ws.path()));
  // The base folder goes through checks of its own: empty is refused, and so is any ".." part,
  // even when the class and the date are valid.
  EXPECT_EQ(save_to_database(set_of("6A", "15_09_2025"), "", std::nullopt).error(), "Chemin vide");
  EXPECT_EQ(save_to_database(set_of("6A", "15_09_2025"), base + "/../x", std::nullopt).error(), kTraversal);
}

TEST(MonthlyDatabaseSave, CorruptMonthFileIsKept) {
  test::TempDir ws;
  fs::path file = ws / "6A" / "database" / "database_2025_09.json";
  // JSON cut off after the first key, as an interrupted write would leave it.
  touch(file, "{\"ZR_15_09_2025_6A\": ");
  // Adding a series means reading the month first. If that fails the save must stop, since
  // starting again from an empty month would wipe out the series still recoverable from the file.
  auto r = save_question_set(set_of("6A", "15_09_2025"), ws.path().string(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Database JSON invalide (" + file.string() + ")")) << r.error();
  EXPECT_EQ(test::read_file(file), "{\"ZR_15_09_2025_6A\": ");
  // Loading meets the same damaged file but words its error differently from saving, so the two
  // prefixes are checked apart.
  EXPECT_TRUE(load_question_set_from_database(ws.path().string(), "6A", "15_09_2025", std::nullopt)
                  .error()
                  .starts_with("Erreur parsing database: "));
}

TEST(MonthlyDatabaseLoad, SharedLevelFolder) {
  test::TempDir ws;
  // The tests work on a copy, so nothing they do can alter the fixture that other tests read.
  fs::copy(test::fixtures_dir() / "questions" / "shared_level", ws.path(), fs::copy_options::recursive);
  std::string base = ws.path().string();
  struct Case {
    std::string classe;
    std::string date;
    std::optional<std::string> id;
    std::string expected;  // first question's statement, or the error
  };
  fs::path db = ws / "6eme" / "database" / "database_2025_09.json";
  // Classes 6A, 6B and 6C all read the folder 6eme, so each answer depends on whom a series
  // belongs to. Giving an identifier does not get round this: 6C asking for the 6B series by name
  // gets the same "non trouvée" as for an identifier that does not exist.
  const std::vector<Case> cases = {
      {"6A", "15_09_2025", std::nullopt, "Calculer 2+3"},
      {"6A", "15_09_2025", "ZR2_15_09_2025_6A", ""},
      {"6B", "15_09_2025", std::nullopt, "e"},
      // 6C has no series of its own that day: the 6A and 6B series are not answered.
      {"6C", "15_09_2025", std::nullopt, "Série non trouvée pour 6C / 15_09_2025"},
      {"6C", "15_09_2025", "ZR_15_09_2025_6B", "Série 'ZR_15_09_2025_6B' non trouvée dans la database"},
      // The series made for the whole level belongs to every class of the level.
      {"6C", "22_09_2025", std::nullopt, "e"},
      {"6A", "15_09_2025", "ZR9_15_09_2025_6A", "Série 'ZR9_15_09_2025_6A' non trouvée dans la database"},
      {"6A", "15_10_2025", std::nullopt, "Database non trouvée: " + (ws / "6eme" / "database" / "database_2025_10.json").string()},
      {"6A", "15_09", std::nullopt, "Format de date invalide (attendu: JJ_MM_YYYY)"},
      {"../6A", "15_09_2025", std::nullopt, kTraversal},
  };
  for (const auto& c : cases) {
    auto r = load_question_set_from_database(base, c.classe, c.date, c.id);
    // One column serves both outcomes: the first statement when the load succeeds, the error text
    // when it fails.
    EXPECT_EQ(r ? r->questions.at(0).enonce : r.error(), c.expected) << c.classe << " " << c.date;
  }
  // Loading must not rewrite the month file, not even to tidy it: the bytes are compared before
  // and after.
  auto before = test::read_file(db);
  (void)load_question_set_from_database(base, "6A", "15_09_2025", std::nullopt);
  EXPECT_EQ(test::read_file(db), before);
}

// ---------------------------------------------------------------- question-set files

TEST(QuestionSetFiles, SaveNumbersAndListingFindsThem) {
  test::TempDir ws;
  std::string base = ws.path().string();
  // Here each series is a file of its own directly in the class folder. The second save of the
  // same class and date takes the number 2 instead of replacing the first.
  auto first = save_question_set_legacy(set_of("5A", "15_09_2025"), base);
  auto second = save_question_set_legacy(set_of("5A", "15_09_2025"), base);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (ws / "5A" / "ZR_15_09_2025_5A.json").string());
  EXPECT_EQ(*second, (ws / "5A" / "ZR2_15_09_2025_5A.json").string());
  EXPECT_EQ(save_question_set_legacy(set_of("5A", "a/b/c"), base).error(), kTraversal);

  auto loaded = load_question_set(*second);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, set_of("5A", "15_09_2025"));

  // Numbering goes on from the highest number present, not from the first free one: with only ZR5
  // in the folder the next file is ZR6, although ZR and ZR2 to ZR4 are unused.
  test::TempDir other;
  touch(other / "5A" / "ZR5_15_09_2025_5A.json");
  auto sixth = save_question_set_legacy(set_of("5A", "15_09_2025"), other.path().string());
  ASSERT_TRUE(sixth);
  EXPECT_EQ(fs::path(*sixth).filename(), "ZR6_15_09_2025_5A.json");
}

TEST(QuestionSetFiles, ListingNamesDatesAndOrder) {
  test::TempDir ws;
  fs::path f = ws / "5A";
  // Two questions, of which one counts as filled: question1 has a statement, question3 only
  // details. The gap at question2 must not stop the reading.
  const std::string good = R"({"classe":"5A","date":"d","questions":{"question1":{"theme":"","enonce":"x","reponse":"","details":"","prompt":""},"question3":{"theme":"","enonce":"","reponse":"","details":"only","prompt":""}}})";
  touch(f / "ZR_15_09_2025_5A.json", good);
  touch(f / "ZR3_15_09_2025_5A.json", "not json");
  touch(f / "ZR_5A_02_10_2025.json", good);
  touch(f / "ZR_01_01_2026_5A.json", good);
  // Each of these names breaks one rule: day and month without leading zeros, no ZR prefix,
  // extension in capitals, a number together with the class-first form, and another class.
  for (const char* skipped : {"ZR_5_9_2025_5A.json", "notes_5A.json", "ZR_15_09_2025_5A.JSON", "ZR2_5A_15_09_2025.json",
                              "ZR_15_09_2025_5B.json"})
    touch(f / skipped, good);
  auto list = list_question_sets("5A", ws.path().string());
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> seen;
  for (const auto& e : *list) seen.push_back(e.date + " " + e.filename + " " + std::to_string(e.filledCount));
  // Newest date first; the two 15_09_2025 files keep the folder's order between them.
  ASSERT_EQ(seen.size(), 4u);
  // The order follows the calendar, not the text: compared as strings, "15_09_2025" would come
  // before "01_01_2026" in a descending list.
  EXPECT_EQ(seen[0], "01_01_2026 ZR_01_01_2026_5A.json 1");
  EXPECT_EQ(seen[1], "02_10_2025 ZR_5A_02_10_2025.json 1");
  // The order of two files of the same date depends on the file system, so this pair is sorted
  // before it is compared. The file that is not JSON stays in the list, with 0 filled questions.
  std::vector<std::string> last(seen.begin() + 2, seen.end());
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::string>{"15_09_2025 ZR3_15_09_2025_5A.json 0", "15_09_2025 ZR_15_09_2025_5A.json 1"}));
  EXPECT_EQ(list->front().filepath, (f / "ZR_01_01_2026_5A.json").string());

  // A class without a folder has no series yet: that is an empty list, not an error.
  EXPECT_TRUE(list_question_sets("4C", ws.path().string()).value().empty());
  EXPECT_EQ(list_question_sets("../5A", ws.path().string()).error(), kTraversal);
  // A result of 0 from rfind with position 0 means the text starts with the prefix. What follows
  // is the system's or the parser's own wording and is left unchecked.
  EXPECT_EQ(load_question_set((ws / "missing.json").string()).error().rfind("Impossible de lire le fichier: ", 0), 0u);
  EXPECT_EQ(load_question_set((f / "ZR3_15_09_2025_5A.json").string()).error().rfind("Erreur de parsing JSON: ", 0), 0u);
}

TEST(QuestionSetFiles, DefaultPathsAreCreated) {
  test::TempDir ws;
  // The default folders are derived from HOME. Pointing it at the temporary folder keeps the test
  // from creating directories in the real home.
  test::ScopedEnv home("HOME", ws.path().string());
  auto p = get_default_paths(false);
  // Asking for the paths also creates them, so a caller can write into the folders at once.
  for (const auto& folder : {p.templatesBase, p.questionsBase, p.generatedBase, p.previewsBase})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(fs::path(p.previewsBase).parent_path(), fs::path(p.generatedBase));
  EXPECT_EQ(fs::path(p.questionsBase).filename(), "outputs");
}

// ---------------------------------------------------------------- generated-dates listing

TEST(AvailableDates, YearsAndMonthsNewestFirst) {
  test::TempDir ws;
  fs::path d = ws / "6A" / "database";
  // Real month files mixed with near misses: a further extension after .json, an unrelated name,
  // an empty month, a month of one digit and a month with a suffix.
  for (const char* n : {"database_2024_09.json", "database_2025_01.json", "database_2025_09.json",
                        "database_2025_09.json.bak", "notes.txt", "database_2025_09_old.json", "database_2025_.json",
                        "database_2025_9.json", "database_2025_10.json", "database_2023_12.json"})
    touch(d / n);
  // Without a year the answer lists years, with one it lists that year's months; the lambda picks
  // the matching field of each item.
  auto items = [&](std::optional<std::string> year) {
    auto r = list_available_dates(ws.path().string(), "6A", year, std::nullopt);
    std::vector<std::string> out;
    for (const auto& i : r.value().items) out.push_back(year ? i.month : i.year);
    return out;
  };
  EXPECT_EQ(items(std::nullopt), (std::vector<std::string>{"2025", "2024", "2023"}));
  // Months are ordered by number, largest first, so "10" comes before "9", which text order would
  // reverse. "9" and "09" are both kept as two separate files, "09_old" goes last as it is no
  // number, and the empty month is dropped.
  EXPECT_EQ(items("2025"), (std::vector<std::string>{"10", "9", "09", "01", "09_old"}));
  EXPECT_EQ(list_available_dates(ws.path().string(), "6A", std::nullopt, "09").error(),
            "Année requise si le mois est spécifié");
  // Class 6B has no folder here. The answer then falls back to an empty list of kind "years", even
  // though a year and a month were asked for.
  auto none = list_available_dates(ws.path().string(), "6B", "2025", "09");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->resultType, "years");
  EXPECT_TRUE(none->items.empty());
  EXPECT_EQ(list_available_dates(ws.path().string(), "../6A", std::nullopt, std::nullopt).error(), kTraversal);
}

TEST(AvailableDates, SeriesOfTheMonthForAClassOfASharedFolder) {
  test::TempDir ws;
  fs::copy(test::fixtures_dir() / "questions" / "shared_level", ws.path(), fs::copy_options::recursive);
  // A shared PDF for the second series only: the mark has to appear on ZR2 of that day and not on
  // the plain ZR of the same day.
  touch(ws / "6eme" / "pdf" / "2025" / "09" / "ZR2_15_09_2025_6A_partage.pdf");
  // Flattens each item to its identifier, filled count and shared mark. The result kind is checked
  // on every call, so an empty answer must still be of kind "dates".
  auto list = [&](const std::string& classe, const std::string& month) {
    std::vector<std::string> out;
    auto r = list_available_dates(ws.path().string(), classe, "2025", month);
    EXPECT_EQ(r.value().resultType, "dates");
    for (const auto& i : r.value().items)
      out.push_back(i.filename + " " + std::to_string(i.filledCount) + (i.hasPartage ? " partage" : ""));
    return out;
  };
  // Newest date first, and the higher number first within a day. The series identified by
  // 01_10_2025 is listed under month 09 because the month file that holds it decides, not its
  // date. A series without a class and one made for the whole level 6eme are both listed for 6A.
  EXPECT_EQ(list("6A", "09"), (std::vector<std::string>{"ZR_01_10_2025_6A-soutien 1", "ZR_22_09_2025_6eme 1",
                                                        "ZR_20_09_2025_ 1", "ZR2_15_09_2025_6A 2 partage",
                                                        "ZR_15_09_2025_6A 1"}));
  EXPECT_EQ(list("6eme", "09").size(), 6u);  // every series but the one dated 2_9_2025
  // A month that is no plain name, or that has no file, gives an empty list here; only the class
  // name is refused with an error.
  EXPECT_TRUE(list("6A", "../x").empty());
  EXPECT_TRUE(list("6A", "10").empty());

  fs::path db = ws / "6eme" / "database" / "database_2025_09.json";
  // Unlike a save, a listing passes over a damaged month without an error, but it must leave the
  // file as it is.
  test::write_file(db, "corrupt");
  EXPECT_TRUE(list("6A", "09").empty());
  EXPECT_EQ(test::read_file(db), "corrupt");
}

// ---------------------------------------------------------------- generated outputs

TEST(GeneratedOutputs, PdfLookupAndListing) {
  test::TempDir ws;
  std::string base = ws.path().string();
  fs::path pdf = ws / "5eme" / "pdf" / "2025" / "09";
  // The first four names belong to "5eme A": plain, numbered, with a suffix, and with the class
  // before the date. "5eme A2" merely begins with the same letters and must not match, nor must
  // the extension in capitals.
  for (const char* n : {"ZR_12_09_2025_5eme A.pdf", "ZR2_12_09_2025_5eme A.pdf", "ZR_12_09_2025_5eme A_partage.pdf",
                        "ZR_5eme A_12_09_2025.pdf", "ZR_12_09_2025_5eme A2.pdf", "ZR_12_09_2025_5eme A.PDF"})
    touch(pdf / n);
  touch(ws / "5eme" / "tex" / "2025" / "09" / "ZR_12_09_2025_5eme A.tex");
  touch(ws / "5eme" / "database" / "database_2025_09.json", "{}");

  auto files = list_generated_files("5eme A", "12_09_2025", base);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> pdfs, kinds;
  for (const auto& e : *files) {
    kinds.push_back(e.fileType);
    if (e.fileType == "pdf") pdfs.push_back(fs::path(e.path).filename().string());
  }
  // The folder gives its files in no fixed order, so the names are sorted first. The kinds are
  // not: PDFs, then the tex file, then the database is an order the command keeps.
  std::sort(pdfs.begin(), pdfs.end());
  EXPECT_EQ(pdfs, (std::vector<std::string>{"ZR2_12_09_2025_5eme A.pdf", "ZR_12_09_2025_5eme A.pdf",
                                            "ZR_12_09_2025_5eme A_partage.pdf", "ZR_5eme A_12_09_2025.pdf"}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"pdf", "pdf", "pdf", "pdf", "tex", "json"}));
  // The month folders are the ones compilation writes: a date written 1_9_2025 looks in 2025/09.
  touch(pdf / "ZR_1_9_2025_5eme A.pdf");
  // The two entries are the PDF just made and the database of the month. The file name is matched
  // with the date as written, 1_9_2025, while the folders use the padded 2025/09.
  EXPECT_EQ(list_generated_files("5eme A", "1_9_2025", base).value().size(), 2u);
  EXPECT_TRUE(list_generated_files("4eme A", "12_09_2025", base).value().empty());
  EXPECT_EQ(list_generated_files("5eme A", "12_09_2025_b", base).error(), "Format de date invalide");
  EXPECT_EQ(list_generated_files("../5A", "12_09_2025", base).error(), kTraversal);

  auto found = check_pdf_exists("5eme A", "12_09_2025", base);
  ASSERT_TRUE(found && found->exists);
  auto none = check_pdf_exists("5eme B", "12_09_2025", base);
  ASSERT_TRUE(none);
  // A missing PDF keeps its path key with the value null, so the reader of the answer can count on
  // the key.
  EXPECT_EQ(to_ordered_json(*none).dump(), R"({"exists":false,"path":null})");
  // A year of two digits is accepted for this lookup: 25 is read as 2025 to find the folder, while
  // the file name keeps the short form.
  touch(pdf / "ZR_12_09_25_5eme A.pdf");
  auto short_year = check_pdf_exists("5eme A", "12_09_25", base);
  ASSERT_TRUE(short_year && short_year->exists);
  EXPECT_EQ(fs::path(*short_year->path).filename(), "ZR_12_09_25_5eme A.pdf");
  EXPECT_EQ(check_pdf_exists("5eme A", "12_09_2025_b", base).error(),
            "Format de date invalide (attendu: JJ_MM_YY ou JJ_MM_YYYY)");

  // The folder is looked for in steps: the PDF folder of the month, else the folder of the class's
  // level, else an error. October has no PDF folder, so the second call answers 5eme.
  EXPECT_EQ(open_generated_folder(std::nullopt, "5eme A", "12_09_2025", base).value(), pdf.string());
  EXPECT_EQ(open_generated_folder(std::nullopt, "5eme A", "12_10_2025", base).value(), (ws / "5eme").string());
  EXPECT_EQ(open_generated_folder(std::nullopt, "4eme A", "12_10_2025", base).error(), "Aucun dossier généré trouvé");
  // With a file path the class, date and base are not needed. The file itself does not exist here:
  // its parent folder is enough.
  EXPECT_EQ(open_generated_folder((pdf / "x.pdf").string(), std::nullopt, std::nullopt, std::nullopt).value(),
            pdf.string());
  EXPECT_EQ(open_generated_folder(std::nullopt, "5eme A", std::nullopt, base).error(),
            "Date requise si file_path non fourni");
}

TEST(GeneratedOutputs, DestinationCheck) {
  test::TempDir ws;
  std::string base = ws.path().string();
  fs::path db = ws / "5A" / "database" / "database_2025_09.json";
  // Writes the answer as one short text, "+" for a file that exists and "-" for one that does not,
  // in the order of the command: pdf, tex, json, html.
  auto collisions = [&] {
    auto r = check_destination_paths("5A", "12_09_2025", base);
    std::string out;
    for (const auto& f : r.value().files) out += f.fileType + (f.exists ? "+" : "-");
    return out + (r.value().hasCollision ? " collision" : "");
  };
  // Only the names without a number count as the destination. A second series of the day, as PDF
  // and as database entry, is therefore no collision.
  touch(ws / "5A" / "pdf" / "2025" / "09" / "ZR2_12_09_2025_5A.pdf");
  touch(db, R"({"ZR2_12_09_2025_5A": {}})");
  EXPECT_EQ(collisions(), "pdf-tex-json-html-");
  // The identifier has to be a key of the stored object; the same text inside an array is no
  // entry.
  test::write_file(db, "[\"ZR_12_09_2025_5A\"]");
  EXPECT_EQ(collisions(), "pdf-tex-json-html-");
  // A month file that cannot be parsed counts as having no entry: this check reports, and does not
  // fail on it.
  test::write_file(db, "not json");
  EXPECT_EQ(collisions(), "pdf-tex-json-html-");
  // A series as the program stores it (a month file is read one way by every reader).
  test::write_file(db, R"({"ZR_12_09_2025_5A": {"classe": "5A", "date": "12_09_2025", "questions": {}}})");
  touch(ws / "5A" / "html" / "2025" / "09" / "ZR_12_09_2025_5A.html");
  EXPECT_EQ(collisions(), "pdf-tex-json+html+ collision");
  auto r = check_destination_paths("5A", "12_09_2025", base);
  // Index 2 is the json line, which describes an entry inside the month file rather than a file of
  // its own.
  EXPECT_EQ(r->files[2].description, "Entrée dans la database mensuelle");
  EXPECT_EQ(check_destination_paths("5A", "12_09_2025_b", base).error(), "Format de date invalide (attendu: JJ_MM_YYYY)");
  // The error of the base folder carries a prefix naming the parameter, while the class name below
  // gives the bare message.
  EXPECT_EQ(check_destination_paths("5A", "12_09_2025", "").error(), "Chemin generated_base invalide: Chemin vide");
  EXPECT_EQ(check_destination_paths("../5A", "12_09_2025", base).error(), kTraversal);
}

TEST(GeneratedOutputs, PreviewImagesInPageOrder) {
  test::TempDir ws;
  std::string base = ws.path().string();
  fs::path previews = ws / "previews" / "5A";
  // Ten pages are the fewest that show the difference between number and text order: as text,
  // page_10 would come before page_2.
  for (int i = 1; i <= 10; ++i) touch(previews / ("ZR_12_09_2025_5A_page_" + std::to_string(i) + ".png"));
  touch(previews / "12_09_2025_page3.png");
  touch(previews / "ZR_13_09_2025_5A_page_1.png");
  fs::path pdf = ws / "5A" / "pdf" / "2025" / "09";
  // This image matches the series too but lies in the PDF folder. It must not be added while the
  // previews folder has images.
  touch(pdf / "ZR_12_09_2025_5A_page_1.png");
  touch(pdf / "ZR_12_09_2025_5A2_page_1.png");

  auto with_previews = get_series_preview("5A", "12_09_2025", base, (ws / "previews").string());
  ASSERT_TRUE(with_previews) << with_previews.error();
  auto names = names_of(with_previews->images);
  // Ten numbered pages and the one named by date alone. The page of 13_09 and the matching image
  // of the PDF folder are left out, or the count would be 12 or more.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "12_09_2025_page3.png");
  EXPECT_EQ(names[1], "ZR_12_09_2025_5A_page_1.png");
  EXPECT_EQ(names[9], "ZR_12_09_2025_5A_page_9.png");
  EXPECT_EQ(names[10], "ZR_12_09_2025_5A_page_10.png");
  EXPECT_EQ(with_previews->pageCount, 11u);
  EXPECT_FALSE(with_previews->hasPdf);
  // Without a PDF the key is left out altogether, unlike the null path that check_pdf_exists
  // answers.
  EXPECT_FALSE(to_ordered_json(*with_previews).contains("pdfPath"));

  touch(pdf / "ZR_12_09_2025_5A.pdf");
  auto from_pdf_folder = get_series_preview("5A", "12_09_2025", base, std::nullopt);
  ASSERT_TRUE(from_pdf_folder);
  // With no previews folder the images come from the PDF folder, where the page of 5A2 must not be
  // taken for one of 5A.
  EXPECT_EQ(names_of(from_pdf_folder->images), (std::vector<std::string>{"ZR_12_09_2025_5A_page_1.png"}));
  EXPECT_TRUE(from_pdf_folder->hasPdf);
  EXPECT_EQ(*from_pdf_folder->pdfPath, (pdf / "ZR_12_09_2025_5A.pdf").string());
  // A previews folder refused by the path check is not searched.
  auto refused = get_series_preview("5A", "12_09_2025", base, (ws / "x" / ".." / "previews").string());
  // The refusal is not passed on to the caller: the call succeeds and falls back to the images of
  // the PDF folder.
  EXPECT_EQ(names_of(refused.value().images), (std::vector<std::string>{"ZR_12_09_2025_5A_page_1.png"}));
  EXPECT_EQ(get_series_preview("5A", "12_09_2025_b", base, std::nullopt).error(),
            "Format de date invalide (attendu: JJ_MM_YYYY)");
}

// ---------------------------------------------------------------- file operations

TEST(FileOperations, FoldersCopiesAndRenames) {
  test::TempDir ws;
  std::string root = ws.path().string();
  // Creating a folder that is already there succeeds, so callers need not check first; missing
  // parents are made as well.
  EXPECT_TRUE(ensure_directory(root + "/a/b"));
  EXPECT_TRUE(ensure_directory(root + "/a/b"));
  touch(ws / "file");
  EXPECT_EQ(ensure_directory(root + "/file").error().rfind("Impossible de créer le dossier " + root + "/file: ", 0), 0u);
  // The path would resolve to the existing folder a, yet it is refused: any ".." part is enough,
  // wherever it leads.
  EXPECT_EQ(ensure_directory(root + "/a/../a").error(), kTraversal);

  touch(ws / "src.pdf", "new");
  touch(ws / "out" / "dst.pdf", "old");
  EXPECT_TRUE(copy_file(root + "/src.pdf", root + "/deep/er/dst.pdf"));
  EXPECT_EQ(test::read_file(ws / "deep" / "er" / "dst.pdf"), "new");
  EXPECT_TRUE(copy_file(root + "/src.pdf", root + "/out/dst.pdf"));
  EXPECT_EQ(test::read_file(ws / "out" / "dst.pdf"), "new");
  // The folder of the destination is made before the source is read, so it stays behind when the
  // source turns out to be missing.
  auto missing = copy_file(root + "/none.pdf", root + "/made/x.pdf");
  EXPECT_EQ(missing.error().rfind("Impossible de copier " + root + "/none.pdf vers " + root + "/made/x.pdf: ", 0), 0u);
  EXPECT_TRUE(fs::is_directory(ws / "made"));

  touch(ws / "r.pdf", "moved");
  // A rename replaces an existing regular file and leaves nothing under the old name, so the same
  // rename a second time has no source and fails.
  EXPECT_TRUE(rename_file(root + "/r.pdf", root + "/out/dst.pdf"));
  EXPECT_EQ(test::read_file(ws / "out" / "dst.pdf"), "moved");
  EXPECT_FALSE(fs::exists(ws / "r.pdf"));
  EXPECT_EQ(rename_file(root + "/r.pdf", root + "/x.pdf").error().rfind("Impossible de renommer ", 0), 0u);
}

// A copy reads only a regular file and replaces only a regular file: a named pipe (which would
// block the read), a device, a socket or a link at either end is refused with a French reason and
// left as it is, and the copy after it works. A rename replaces no such file either. A pipe that did block is released by a writer, so a
// failing run ends instead of hanging.
TEST(FileOperations, CopiesRefuseAnythingButARegularFile) {
  test::TempDir ws;
  shared::set_active_root(ws.path());
  const fs::path gen = ws / "generated", share = ws / "classeur";
  const fs::path dir = gen / "5A";
  touch(dir / "serie.pdf", "%PDF serie");
  // Stands for a file the links point to. Its content is read again after each group of calls, to
  // show that none of them wrote through a link.
  touch(ws / "prive.txt", "prive");
  fs::create_directories(share / "5A");
  const fs::path fifo = dir / "tube.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sock = dir / "prise.pdf";
  // Puts a real socket file at that path, which the test needs before it can go on.
  test::SocketFile socket_file(sock);
  ASSERT_TRUE(socket_file.bound());
  fs::create_symlink(ws / "prive.txt", dir / "lien.pdf");
  fs::create_directories(dir / "dossier.pdf");
  // Making a device node usually needs privileges, so the cases that use it are added only when
  // the call succeeds. The source /dev/zero is tested in any case.
  const bool device = ::mknod((dir / "zero.pdf").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
  const fs::path good = dir / "serie.pdf";

  struct Case {
    fs::path from, to;
    std::string reason;  // after "Impossible de copier <from> vers <to>: "
  };
  // The first five rows have a bad source, the last four a bad destination with a good source. The
  // socket gives another text because opening a socket file fails by itself, before its type can
  // be looked at. /dev/zero would never come to an end if it were read.
  std::vector<Case> cases = {
      {fifo, ws / "copie.pdf", "source refusée (pas un fichier ordinaire)"},
      {sock, ws / "copie.pdf", "source refusée (No such device or address)"},
      {dir / "lien.pdf", ws / "copie.pdf", "source refusée (lien symbolique)"},
      {"/dev/zero", ws / "copie.pdf", "source refusée (pas un fichier ordinaire)"},
      {dir / "dossier.pdf", ws / "copie.pdf", "source refusée (pas un fichier ordinaire)"},
      {good, fifo, "Écriture refusée : " + fifo.string() + " est un tube nommé, pas un fichier ordinaire"},
      {good, sock, "Écriture refusée : " + sock.string() + " est une socket, pas un fichier ordinaire"},
      {good, dir / "lien.pdf", "Écriture refusée : " + (dir / "lien.pdf").string() + " est un lien symbolique"},
      {good, dir / "dossier.pdf", "Écriture refusée : " + (dir / "dossier.pdf").string() + " est un dossier, pas un fichier ordinaire"},
  };
  if (device) {
    cases.push_back({dir / "zero.pdf", ws / "copie.pdf", "source refusée (pas un fichier ordinaire)"});
    cases.push_back({good, dir / "zero.pdf",
                     "Écriture refusée : " + (dir / "zero.pdf").string() + " est un périphérique, pas un fichier ordinaire"});
  }
  // Runs the call on another thread so that the test can give up waiting. The future must still be
  // finished afterwards, since get waits for the thread.
  auto guarded = [&](auto run) {
    auto done = std::async(std::launch::async, run);
    if (done.wait_for(vz::test::patience(std::chrono::seconds(30))) != std::future_status::ready) {
      ADD_FAILURE() << "the copy blocks on the pipe";
      // Opened without blocking, a write end succeeds only while someone holds the pipe open for
      // reading. Closing it again gives that reader an end of file, and the blocked copy returns.
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    return done.get();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.string() + " -> " + c.to.string());
    // Looks at the entry itself. A plain status would follow the link and report a regular file
    // both before and after, hiding a replaced link.
    const auto type_before = fs::symlink_status(c.to).type();
    auto copied = guarded([&] { return copy_file(c.from.string(), c.to.string()); });
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error(), "Impossible de copier " + c.from.string() + " vers " + c.to.string() + ": " + c.reason);
    // For copie.pdf the type is "not found" on both sides, so this also shows that a refused
    // source creates no destination.
    EXPECT_EQ(fs::symlink_status(c.to).type(), type_before);
  }
  EXPECT_FALSE(fs::exists(ws / "copie.pdf"));
  EXPECT_EQ(test::read_file(ws / "prive.txt"), "prive");

  // The binding copy takes the same road: a pipe in the generated tree, a link where the copy goes,
  // a class folder of the binding folder linked out of it (nothing is made out there).
  fs::create_symlink(ws / "prive.txt", share / "5A" / "serie.pdf");
  touch(gen / "6A" / "pdf" / "serie.pdf", "%PDF 6A");
  fs::create_directories(ws / "dehors");
  fs::create_symlink(ws / "dehors", share / "6A");
  // The destination repeats the path below the generated base: generated/5A/serie.pdf goes to
  // classeur/5A/serie.pdf. In the last row the link is not the file but a folder above it, and the
  // message names that folder.
  const std::vector<std::pair<fs::path, std::string>> bound = {
      {fifo, (share / "5A" / "tube.pdf").string() + ": source refusée (pas un fichier ordinaire)"},
      {good, (share / "5A" / "serie.pdf").string() + ": Écriture refusée : " + (share / "5A" / "serie.pdf").string() +
                 " est un lien symbolique"},
      {gen / "6A" / "pdf" / "serie.pdf", (share / "6A" / "pdf" / "serie.pdf").string() + ": Écriture refusée : " +
                                             (share / "6A").string() + " est un lien symbolique"},
  };
  for (const auto& [from, reason] : bound) {
    auto r = guarded([&] { return sync_to_binding(from.string(), gen.string(), share.string()); });
    ASSERT_FALSE(r.has_value()) << from;
    EXPECT_EQ(r.error(), "Erreur lors de la copie vers " + reason);
  }
  EXPECT_EQ(test::read_file(ws / "prive.txt"), "prive");
  // A refused source leaves no empty file in the binding folder, and the linked class folder has
  // received neither the file nor the pdf folder above it.
  EXPECT_FALSE(fs::exists(share / "5A" / "tube.pdf"));
  EXPECT_TRUE(fs::is_empty(ws / "dehors"));

  // A rename never replaces a pipe, a socket or a device, and moves a link as a link.
  std::vector<std::pair<fs::path, std::string>> renamed = {{fifo, "un tube nommé"}, {sock, "une socket"}};
  if (device) renamed.push_back({dir / "zero.pdf", "un périphérique"});
  // The good file is the source each time. It has to stay in place after each refusal, because the
  // later rows and the copies at the end use it again.
  for (const auto& [to, what] : renamed) {
    const auto type_before = fs::symlink_status(to).type();
    auto r = rename_file(good.string(), to.string());
    ASSERT_FALSE(r.has_value()) << to;
    EXPECT_EQ(r.error(), "Impossible de renommer " + good.string() + " vers " + to.string() + ": Écriture refusée : " +
                             to.string() + " est " + what + ", pas un fichier ordinaire");
    EXPECT_EQ(fs::symlink_status(to).type(), type_before);
  }
  // As a source, a link is allowed: the entry itself gets the new name and the file it points to
  // is not touched.
  EXPECT_TRUE(rename_file((dir / "lien.pdf").string(), (dir / "lien2.pdf").string()));
  EXPECT_TRUE(fs::is_symlink(dir / "lien2.pdf"));
  EXPECT_EQ(test::read_file(ws / "prive.txt"), "prive");

  // Regular files copy as before.
  EXPECT_TRUE(copy_file(good.string(), (ws / "copie.pdf").string()));
  EXPECT_EQ(test::read_file(ws / "copie.pdf"), "%PDF serie");
  // The link put there above has to go first; while it stands, the copy to this path is refused.
  fs::remove(share / "5A" / "serie.pdf");
  EXPECT_TRUE(sync_to_binding(good.string(), gen.string(), share.string()));
  EXPECT_EQ(test::read_file(share / "5A" / "serie.pdf"), "%PDF serie");
  // The active root is shared by the whole process, so it is put back for the tests that run after
  // this one.
  shared::reset_active_root_for_tests();
}

// A class folder of the generated tree is swapped for a link to a folder outside the workspace, and
// back, while series are renamed into it again and again: each rename lands in the folder of the
// workspace or is refused; nothing reaches the outside folder, no temporary stays anywhere, and a
// refused series is still where it was.
TEST(FileOperations, AFolderSwappedForALinkIsNeverRenamedThrough) {
  test::TempDir tmp;
  const fs::path ws = tmp / "ws";
  const fs::path gen = ws / "generated" / "5A";
  // The folder outside lies next to the workspace but under the same temporary folder, so the
  // search at the end covers both.
  const fs::path race = gen / "Race", aside = gen / ".Race-aside", outside = tmp / "outside";
  fs::create_directories(race);
  fs::create_directories(outside);
  shared::set_active_root(ws);
  std::atomic<bool> stop{false};
  std::atomic<int> flips{0};
  // One round moves the real folder aside, puts a link in its place, waits, removes the link and
  // moves the folder back. Between two of these steps the name Race does not exist at all.
  std::thread flipper([&] {
    while (!stop.load()) {
      if (::rename(race.c_str(), aside.c_str()) != 0) continue;
      (void)::symlink(outside.c_str(), race.c_str());
      // The link stays for a moment so that renames can meet it; the pause at the end of the round
      // does the same for the real folder. Without the pauses one of the two states might hardly
      // be seen.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      ::unlink(race.c_str());
      (void)::rename(aside.c_str(), race.c_str());
      // Counted only once the folder is back, so a flip is a full round.
      flips.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int renamed = 0, refused = 0;
  // At least 200 renames are tried, then more until the folder has been swapped 20 times, with
  // 3000 as the limit on a machine where the other thread gets little time.
  for (int i = 0; i < 3000 && (i < 200 || flips.load() < 20); ++i) {
    // Each attempt has a source of its own but the same destination. A refused source can thus be
    // checked by itself, and the successful ones replace each other.
    const fs::path from = gen / ("serie-" + std::to_string(i) + ".pdf");
    test::write_file(from, "%PDF " + std::to_string(i));
    auto r = rename_file(from.string(), (race / "serie.pdf").string());
    if (r) {
      ++renamed;
      EXPECT_FALSE(fs::exists(from));
    } else {
      ++refused;
      // The two refusals match the two states: the link is in place, or the name is missing
      // between two steps. Any other error fails the test.
      EXPECT_TRUE(r.error().ends_with("est un lien symbolique") || r.error().ends_with("No such file or directory"))
          << r.error();
      EXPECT_TRUE(fs::exists(from)) << from;
    }
  }
  // The thread looks at the flag only between rounds, so after the join the real folder is back in
  // its place.
  stop = true;
  flipper.join();
  shared::reset_active_root_for_tests();
  // With no swap, or with no successful rename, the checks below would hold without proving
  // anything.
  ASSERT_GT(flips.load(), 0);
  EXPECT_GT(renamed, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 0) << "renamed through the link";
  std::vector<std::string> temporaries;
  // Searches the workspace and the outside folder together for names holding ".tmp-", the mark of
  // a temporary file left by a rename that was given up.
  for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) temporaries.push_back(e.path().string());
  EXPECT_EQ(temporaries, std::vector<std::string>{});
}

TEST(FileOperations, BindingCopies) {
  test::TempDir ws;
  shared::set_active_root(ws.path());  // the generated base belongs to this workspace
  fs::path gen = ws / "gen", share = ws / "share";
  fs::path source = gen / "5A" / "pdf" / "2025" / "09" / "x.pdf";
  touch(source, "pdf");
  touch(ws / "generated" / "a.pdf");
  touch(ws / "secret.txt", "secret");
  fs::create_directories(share);
  // The link lies inside the base but its target does not, so a check on the written path alone
  // would let the secret through.
  fs::create_symlink(ws / "secret.txt", gen / "link.pdf");
  struct Case {
    std::string source, gen_base, binding;
    std::string expected;  // answer or error
  };
  // The first two rows show the order of the checks: with the same missing source, an empty
  // binding folder is reported before the source is. For link.pdf the resolved target decides,
  // hence "n'est pas sous". A slash at the end of the base changes nothing in the destination.
  const std::vector<Case> cases = {
      {(ws / "none.pdf").string(), gen.string(), "", "Chemin de synchronisation non configuré"},
      {(ws / "none.pdf").string(), gen.string(), share.string(), "Fichier source introuvable: " + (ws / "none.pdf").string()},
      {(ws / "generated" / "a.pdf").string(), gen.string(), share.string(),
       "Le fichier " + (ws / "generated" / "a.pdf").string() + " n'est pas sous " + gen.string()},
      {(gen / ".." / "secret.txt").string(), gen.string(), share.string(), kTraversal},
      {(gen / "link.pdf").string(), gen.string(), share.string(),
       "Le fichier " + (gen / "link.pdf").string() + " n'est pas sous " + gen.string()},
      {source.string(), gen.string(), (share / ".." / "x").string(), std::string("Chemin de synchronisation invalide: ") + kTraversal},
      {source.string(), gen.string(), share.string(), (share / "5A" / "pdf" / "2025" / "09" / "x.pdf").string()},
      {source.string(), gen.string() + "/", share.string(), (share / "5A" / "pdf" / "2025" / "09" / "x.pdf").string()},
  };
  for (const auto& c : cases) {
    auto r = sync_to_binding(c.source, c.gen_base, c.binding);
    // A success answers the path of the copy, so one column can hold either that path or the
    // error.
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.source;
  }
  EXPECT_EQ(test::read_file(share / "5A" / "pdf" / "2025" / "09" / "x.pdf"), "pdf");
  // Neither the link's name nor its target's may appear in the binding folder after the refusals.
  EXPECT_FALSE(fs::exists(share / "link.pdf"));
  EXPECT_FALSE(fs::exists(share / "secret.txt"));
  shared::reset_active_root_for_tests();
}

TEST(FileOperations, BindingCopiesOnlyFromTheWorkspacesGeneratedTree) {
  test::TempDir ws, other;
  // The active root is a folder inside the temporary one, which puts the binding folder and the
  // folder named by the settings outside it.
  fs::path root = ws / "root", share = ws / "share";
  touch(root / "generated" / "5A" / "x.pdf", "pdf");
  touch(other / "gen" / "y.pdf", "ailleurs");
  touch(ws / "reglages" / "gen" / "z.pdf", "reglage");
  fs::create_directories(share);
  shared::set_active_root(root);
  // Any readable file lies under "/": the base must be the workspace's.
  auto passwd = sync_to_binding("/etc/passwd", "/", share.string());
  // The file does lie under the given base, so only the check that the base belongs to the
  // workspace stops this copy.
  EXPECT_EQ(passwd.error(), "Le dossier / n'appartient pas à l'espace de travail");
  auto outside = sync_to_binding((other / "gen" / "y.pdf").string(), (other / "gen").string(), share.string());
  EXPECT_EQ(outside.error(), "Le dossier " + (other / "gen").string() + " n'appartient pas à l'espace de travail");
  // Both refusals must come before anything is written to the binding folder.
  EXPECT_TRUE(fs::is_empty(share));
  // The workspace's generated folder, and one that its settings name outside the root.
  EXPECT_TRUE(sync_to_binding((root / "generated" / "5A" / "x.pdf").string(), (root / "generated").string(),
                              share.string()));
  // The settings are written after the active root was set and after earlier calls, yet the next
  // copy must already accept the folder they name.
  touch(root / "config" / "settings-paths.json",
        R"({"zr_path_generated": ")" + (ws / "reglages" / "gen").string() + R"("})");
  EXPECT_TRUE(sync_to_binding((ws / "reglages" / "gen" / "z.pdf").string(), (ws / "reglages" / "gen").string(),
                              share.string()));
  // Only the part below the given base is kept: generated/5A/x.pdf becomes 5A/x.pdf, while z.pdf,
  // directly in its base, lands at the top of the binding folder.
  EXPECT_EQ(test::read_file(share / "5A" / "x.pdf"), "pdf");
  EXPECT_EQ(test::read_file(share / "z.pdf"), "reglage");
  shared::reset_active_root_for_tests();
}

}  // namespace
}  // namespace vz::questions
