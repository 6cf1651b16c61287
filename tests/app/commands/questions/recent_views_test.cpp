// The dashboard's recent series and the history's date listing keep what they read of the month
// files between calls: a series saved, a month file written by hand beside the program and a month
// file edited in place (size and time put back) each show at the next call.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/questions/questions.hpp"
#include "tests/support/support.hpp"

namespace vz::questions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A month file as a teacher writes one by hand: the details and the prompt left empty.
std::string hand_month(const std::vector<std::string>& dates) {
  json db = json::object();
  for (const auto& d : dates)
    db["ZR_" + d + "_6a"] = {{"classe", "6a"},
                             {"date", d},
                             {"questions", {{"question1", {{"theme", "Calcul"}, {"enonce", "2 + 2"}, {"reponse", "4"}, {"details", ""}, {"prompt", ""}}}}}};
  return db.dump(2);
}

// Dated a day back, as the months of a year in use are: what the views may keep between calls.
void settle(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24)); }

std::vector<std::string> recent_of(const std::string& base) {
  auto r = recent_series(base, 5, {});
  return r.classes.empty() ? std::vector<std::string>{} : r.classes[0].dates;
}

std::vector<std::string> listed_dates(const std::string& base, const std::string& year, const std::string& month) {
  auto r = list_available_dates(base, "6a", year, month);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  std::vector<std::string> out;
  if (r)
    for (const auto& i : r->items) out.push_back(i.date);
  return out;
}

TEST(RecentViews, SeeEveryChangeOfTheMonthFilesAtTheNextCall) {
  test::TempDir tmp;
  const fs::path base = tmp.path() / "zr";
  const std::string b = base.string();
  test::write_file(base / "planning.json",
                   json{{"version", 2},
                        {"classes",
                         {{"6a", {{"label", "6e A"},
                                  {"level", "6eme"},
                                  {"schedule", json::array({{{"day", "lun"}, {"slot", 1}}})},
                                  {"validity", {{"start", "01_09_2026"}, {"end", "30_06_2027"}}}}}}},
                        {"reuse_rules", json::array()}}
                       .dump(2));
  const fs::path december = base / "6eme" / "database" / "database_2026_12.json";
  test::write_file(december, hand_month({"07_12_2026", "14_12_2026"}));
  settle(december);
  // Twice: the second answer comes from what the first kept.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(recent_of(b), (std::vector<std::string>{"14_12_2026", "07_12_2026"}));
    EXPECT_EQ(listed_dates(b, "2026", "12"), (std::vector<std::string>{"14_12_2026", "07_12_2026"}));
  }

  // Saved by the program.
  models::QuestionSetDto saved{"6a", "21_12_2026", {models::SingleQuestionDto{"Calcul", "3 + 3", "6", "", "", std::nullopt}}};
  ASSERT_TRUE(save_question_set(saved, b, std::nullopt));
  EXPECT_EQ(recent_of(b), (std::vector<std::string>{"21_12_2026", "14_12_2026", "07_12_2026"}));
  EXPECT_EQ(listed_dates(b, "2026", "12").front(), "21_12_2026");

  // Written by hand beside the program, with an old time.
  const fs::path january = base / "6eme" / "database" / "database_2027_01.json";
  test::write_file(january, hand_month({"04_01_2027"}));
  settle(january);
  EXPECT_EQ(recent_of(b).front(), "04_01_2027");
  EXPECT_EQ(listed_dates(b, "2027", "01"), std::vector<std::string>{"04_01_2027"});
  auto years = list_available_dates(b, "6a", std::nullopt, std::nullopt);
  ASSERT_TRUE(years);
  ASSERT_EQ(years->items.size(), 2u);
  EXPECT_EQ(years->items[0].year, "2027");

  // Edited in place: the same size and modification time, another date.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(recent_of(b).front(), "04_01_2027");
  const auto when = fs::last_write_time(january);
  test::write_file(january, hand_month({"11_01_2027"}));
  fs::last_write_time(january, when);
  EXPECT_EQ(recent_of(b).front(), "11_01_2027");
  EXPECT_EQ(listed_dates(b, "2027", "01"), std::vector<std::string>{"11_01_2027"});
}

}  // namespace
}  // namespace vz::questions
