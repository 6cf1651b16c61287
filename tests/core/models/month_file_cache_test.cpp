// The month files kept between the views' calls: what is kept answers only while the file's bytes
// are those it was made from, whatever the file's dates say.
#include "core/models/month_file_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/models/monthly_database.hpp"
#include "tests/support/support.hpp"

namespace vz::models {
namespace {

namespace fs = std::filesystem;

std::string month_text(const std::vector<std::pair<std::string, std::string>>& series_themes) {
  MonthlyDatabase db;
  for (const auto& [id, theme] : series_themes) {
    QuestionSetJson s{"6A", "15_09_2025", {}};
    s.questions["question1"] = {theme, "e", "r", "d", "", std::nullopt};
    db[id] = s;
  }
  return write_monthly_database(db);
}

// Written, then dated `ago` back (a sync tool's copy: the change time moves, the modification time
// is the one it gives).
void write_dated(const fs::path& file, const std::string& text, std::chrono::seconds ago) {
  test::write_file(file, text);
  fs::last_write_time(file, fs::file_time_type::clock::now() - ago);
}

MonthSummary counts_of(const std::string& text) { return *summarize_month_text(text); }

TEST(MonthFileCache, KeptCountsFollowTheBytesNotTheDates) {
  test::TempDir dir;
  const fs::path file = dir / "6eme/database/database_2025_09.json";
  fs::create_directories(file.parent_path());
  const std::string first = month_text({{"ZR_15_09_2025_6A", "Fractions"}, {"ZR_16_09_2025_6A", "Aires"}});
  // The same size, other themes.
  const std::string other = month_text({{"ZR_15_09_2025_6A", "Fractionz"}, {"ZR_16_09_2025_6A", "Aires"}});
  ASSERT_EQ(first.size(), other.size());
  const auto day = std::chrono::hours(24);

  write_dated(file, first, day);
  auto kept = month_file_summary(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, counts_of(first));

  struct Step {
    const char* what;
    const std::string* text;
    std::chrono::seconds ago;
    bool same_bytes;  // the bytes of the counts kept: those answer, not parsed again
  };
  const Step steps[] = {
      {"re-dated only", &first, day * 2, true},
      {"written again with the same bytes, just now", &first, std::chrono::seconds(0), true},
      {"the same bytes again, still young", &first, std::chrono::seconds(0), true},
      {"other bytes of the same size, its date put back", &other, day * 2, false},
      {"the first bytes, written just now", &first, std::chrono::seconds(0), false},
      {"other bytes within the same clock tick", &other, std::chrono::seconds(0), false},
  };
  std::shared_ptr<const MonthSummary> of_first = kept;
  for (const auto& step : steps) {
    write_dated(file, *step.text, step.ago);
    auto now = month_file_summary(file);
    ASSERT_TRUE(now) << step.what;
    EXPECT_EQ(*now, counts_of(*step.text)) << step.what;
    // Through the many-files call too (what the dashboard asks).
    auto many = month_files_summaries({file});
    ASSERT_EQ(many.size(), 1u);
    ASSERT_TRUE(many[0]) << step.what;
    EXPECT_EQ(*many[0], counts_of(*step.text)) << step.what;
    if (step.same_bytes && step.text == &first && of_first) EXPECT_EQ(now, of_first) << step.what << ": parsed again";
    if (step.text == &first) of_first = now;
  }

  // The records follow the bytes the same way (the planning views).
  write_dated(file, first, day);
  auto records = month_file_records(file);
  ASSERT_TRUE(records);
  write_dated(file, first, day * 3);
  EXPECT_EQ(month_file_records(file), records) << "re-dated records parsed again";
  write_dated(file, other, day);
  auto changed = month_file_records(file);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->at("ZR_15_09_2025_6A").questions.at("question1").theme, "Fractionz");
}

// A file that does not read as a month file counts nowhere, re-dated or not, until it reads again;
// one gone answers null.
TEST(MonthFileCache, RefusedFilesStayRefusedUntilTheyRead) {
  test::TempDir dir;
  const fs::path file = dir / "6eme/database/database_2025_10.json";
  fs::create_directories(file.parent_path());
  const auto day = std::chrono::hours(24);
  const std::string good = month_text({{"ZR_01_10_2025_6A", "Aires"}});
  const std::string broken = good.substr(0, good.size() - 1);
  write_dated(file, broken, day);
  EXPECT_FALSE(month_file_summary(file));
  write_dated(file, broken, day * 2);
  EXPECT_FALSE(month_file_summary(file));
  EXPECT_FALSE(month_file_records(file));
  write_dated(file, good, day * 2);
  auto sum = month_file_summary(file);
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, counts_of(good));
  fs::remove(file);
  EXPECT_FALSE(month_file_summary(file));
  EXPECT_EQ(month_files_summaries({file}), (std::vector<std::shared_ptr<const MonthSummary>>{nullptr}));
}

}  // namespace
}  // namespace vz::models
