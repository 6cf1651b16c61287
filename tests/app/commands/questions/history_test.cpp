// The generator's history of a class in one call: the series the month listing gives month by
// month, each with its year and month, its shared copy and whether its PDF shows an older series,
// whatever lies in the month's pdf and tex folders (links followed, a link leading nowhere is no
// file), and every change of those folders seen at the next call.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/questions/questions.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/series_pdf.hpp"
#include "tests/support/support.hpp"

namespace vz::questions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

std::string month_text(const std::vector<std::pair<std::string, std::string>>& series) {  // (date, class)
  json db = json::object();
  for (const auto& [d, c] : series)
    db["ZR_" + d + "_" + c] = {{"classe", c},
                               {"date", d},
                               {"questions", {{"question1", {{"theme", "Calcul"}, {"enonce", "2 + " + d}, {"reponse", "4"}, {"details", ""}}}}}};
  return db.dump(2);
}

// What the page received month by month before: each month's series, year and month put first.
ordered_json chained(const std::string& base) {
  ordered_json items = ordered_json::array();
  auto years = list_available_dates(base, "6a", std::nullopt, std::nullopt);
  EXPECT_TRUE(years);
  for (const auto& y : years->items) {
    auto months = list_available_dates(base, "6a", y.year, std::nullopt);
    EXPECT_TRUE(months);
    for (const auto& m : months->items) {
      auto dates = list_available_dates(base, "6a", y.year, m.month);
      EXPECT_TRUE(dates);
      const ordered_json listed = to_ordered_json(*dates);
      for (const auto& d : listed["items"]) {
        ordered_json e = {{"year", y.year}, {"month", m.month}};
        for (const auto& [k, v] : d.items()) e[k] = v;
        items.push_back(std::move(e));
      }
    }
  }
  return ordered_json{{"items", items}};
}

struct Shown {
  bool partage = false, outdated = false;
};
Shown shown_of(const ordered_json& history, const std::string& id) {
  for (const auto& i : history["items"])
    if (i["filename"] == id) return {i["hasPartage"].get<bool>(), i.value("pdfOutdated", false)};
  ADD_FAILURE() << id << " not listed";
  return {};
}

TEST(ClassHistory, ListsWhatTheMonthListingListsWhateverLiesInThePdfFolders) {
  test::TempDir tmp;
  const fs::path base = tmp.path();
  test::write_file(base / "planning.json",
                   json{{"version", 2},
                        {"classes",
                         {{"6a", {{"label", "6e A"},
                                  {"level", "6eme"},
                                  {"schedule", json::array({{{"day", "lun"}, {"slot", 1}}})},
                                  {"validity", {{"start", "01_09_2025"}, {"end", "30_06_2026"}}}}}}},
                        {"reuse_rules", json::array()}}
                       .dump(2));
  const fs::path db = base / "6eme" / "database";
  fs::create_directories(db);
  test::write_file(db / "database_2026_01.json",
                   month_text({{"05_01_2026", "6a"}, {"06_01_2026", "6a"}, {"07_01_2026", "6a"}, {"08_01_2026", "6a"},
                               {"09_01_2026", "6a"}, {"12_01_2026", "6a"}, {"13_01_2026", "6b"}}));
  test::write_file(db / "database_2025_12.json", month_text({{"15_12_2025", "6a"}}));
  const fs::path pdfs = base / "6eme" / "pdf" / "2026" / "01";
  fs::create_directories(pdfs);
  auto pdf = [&](const std::string& date) { return pdfs / ("ZR_" + date + "_6a.pdf"); };
  auto partage = [&](const std::string& date) { return pdfs / ("ZR_" + date + "_6a_partage.pdf"); };
  auto record = [&](const std::string& date, const std::string& fingerprint) {
    ASSERT_TRUE(models::record_pdf_series(pdf(date), fingerprint));
  };
  auto month = models::read_monthly_database(test::read_file(db / "database_2026_01.json"));
  ASSERT_TRUE(month);
  const auto printed = [&](const std::string& date) { return models::printed_fingerprint(month->at("ZR_" + date + "_6a")); };

  test::write_file(pdf("05_01_2026"), "%PDF");
  test::write_file(partage("05_01_2026"), "%PDF");
  test::write_file(pdf("06_01_2026"), "%PDF");
  record("06_01_2026", printed("06_01_2026"));          // the PDF shows the stored series
  test::write_file(pdf("07_01_2026"), "%PDF");
  record("07_01_2026", "0000");                           // compiled from an older series
  record("08_01_2026", "0000");                           // a record without its PDF
  test::write_file(tmp.path() / "elsewhere.pdf", "%PDF");
  fs::create_symlink(tmp.path() / "elsewhere.pdf", pdf("09_01_2026"));  // a link to a PDF
  record("09_01_2026", "0000");
  fs::create_symlink(tmp.path() / "gone.pdf", partage("09_01_2026"));   // a link leading nowhere

  const std::string b = base.string();
  struct Case {
    std::string date;
    Shown first, after;  // before and after the folder changes below
  };
  const std::vector<Case> cases = {
      {"05_01_2026", {true, false}, {false, false}},
      {"06_01_2026", {false, false}, {false, false}},
      {"07_01_2026", {false, true}, {false, false}},
      {"08_01_2026", {false, false}, {false, true}},
      {"09_01_2026", {false, true}, {true, true}},
      {"12_01_2026", {false, false}, {true, false}},
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as written" : "after the folders changed");
    auto history = list_class_history(b, "6a");
    ASSERT_TRUE(history) << history.error();
    const ordered_json answer = ordered_json::parse(to_json_text(*history));
    EXPECT_EQ(answer.dump(), chained(b).dump());
    ASSERT_EQ(answer["items"].size(), 7u);
    EXPECT_EQ(answer["items"][0]["filename"], "ZR_12_01_2026_6a");  // newest first
    EXPECT_EQ(answer["items"][6]["year"], "2025");
    EXPECT_EQ(answer["items"][6]["month"], "12");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.date);
      const Shown want = round == 0 ? c.first : c.after;
      const Shown got = shown_of(answer, "ZR_" + c.date + "_6a");
      EXPECT_EQ(got.partage, want.partage);
      EXPECT_EQ(got.outdated, want.outdated);
    }
    if (round == 1) break;
    fs::remove(partage("05_01_2026"));
    fs::remove(pdf("07_01_2026"));
    test::write_file(pdf("08_01_2026"), "%PDF");
    test::write_file(tmp.path() / "gone.pdf", "%PDF");  // the link now leads to a file
    test::write_file(partage("12_01_2026"), "%PDF");
  }
}

}  // namespace
}  // namespace vz::questions
