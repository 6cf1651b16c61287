// The dashboard's figures follow every change of a month file made outside the program (another
// instance, a sync tool, an editor): each answer equals what a fresh reading of the files gives.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "core/evaluation/dashboard.hpp"
#include "core/models/monthly_database.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;

namespace {

// One series a date, each with one question of the theme (one letter: texts of equal size).
std::string month_text(const std::vector<std::string>& dates, const std::string& theme) {
  vz::models::MonthlyDatabase db;
  for (const auto& d : dates) {
    vz::models::QuestionSetJson s;
    s.classe = "5A";
    s.date = d;
    s.questions["question1"] = {theme, "e", "r", "d", "", {}};
    db["ZR_" + d + "_5A"] = s;
  }
  return vz::models::write_monthly_database(db);
}

// Rewrites the file where it is (same inode), as an editor or a sync tool writing in place does.
void rewrite_in_place(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  out << text;
}

std::string figures(const fs::path& base) {
  auto s = vz::evaluation::level_stats(base, "5eme");
  return vz::evaluation::to_json(s).dump();
}

}  // namespace

TEST(ChangedMonthFiles, EveryChangeShowsAtTheNextCall) {
  vz::test::TempDir dir;
  const fs::path base = dir.path();
  const fs::path file = base / "5eme" / "database" / "database_2025_09.json";
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::string> two = {"01_09_2025", "02_09_2025"}, three = {"01_09_2025", "02_09_2025", "03_09_2025"};

  struct Case {
    const char* what;
    std::function<void()> change;
    std::string theme;
    std::size_t series;
  } cases[] = {
      {"another instance replaces the file (new inode; same size and time)",
       [&] {
         const fs::path tmp = file.string() + ".tmp";
         vz::test::write_file(tmp, month_text(two, "Z"));
         fs::last_write_time(tmp, hour_ago);
         fs::rename(tmp, file);
       },
       "Z", 2},
      {"an editor rewrites it in place (same size, new time)", [&] { rewrite_in_place(file, month_text(three, "B")); },
       "B", 3},
      {"a rewrite within the same clock tick (same size, same time, same inode)",
       [&] {
         const auto t = fs::last_write_time(file);
         rewrite_in_place(file, month_text(three, "C"));
         fs::last_write_time(file, t);
       },
       "C", 3},
      {"a sync tool puts back an older copy with its old time",
       [&] {
         rewrite_in_place(file, month_text(two, "D"));
         fs::last_write_time(file, hour_ago);
       },
       "D", 2},
      {"rsync --inplace -t rewrites it (same size, same inode, its old time put back)",
       [&] {
         const auto t = fs::last_write_time(file);
         rewrite_in_place(file, month_text(two, "E"));
         fs::last_write_time(file, t);
       },
       "E", 2},
      {"the file is removed", [&] { fs::remove(file); }, "", 0},
  };

  vz::test::write_file(file, month_text(two, "A"));
  fs::last_write_time(file, hour_ago);
  // Months that do not change beside it: several files are read at once, the kept ones answered.
  for (const char* month : {"10", "11", "12"}) {
    const fs::path other = base / "5eme" / "database" / ("database_2025_" + std::string(month) + ".json");
    vz::test::write_file(other, month_text({"06_" + std::string(month) + "_2025"}, "K"));
    fs::last_write_time(other, hour_ago);
  }
  EXPECT_NE(figures(base).find("\"totalSeries\":5"), std::string::npos);
  for (const auto& c : cases) {
    figures(base);  // the file as it was, read (and possibly kept) before the change
    c.change();
    const std::string got = figures(base);
    EXPECT_NE(got.find("\"totalSeries\":" + std::to_string(c.series + 3)), std::string::npos) << c.what << ": " << got;
    if (!c.theme.empty()) EXPECT_NE(got.find("\"theme\":\"" + c.theme + "\""), std::string::npos) << c.what << ": " << got;
    EXPECT_EQ(got, figures(base)) << c.what;  // and stays so
  }
}
