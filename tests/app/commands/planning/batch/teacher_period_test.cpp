// A teacher's period (teacher_period.hpp) generated through the page's commands, without LuaLaTeX:
// what a run of 6e B's period, forced or not, does to each kind of session it meets.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/commands/planning/batch/teacher_period.hpp"

namespace {

using nlohmann::json;
using namespace vz::test::period;

// 6e B's sessions: its own batch Thursdays (03 and 17), the Mondays it reuses from 6e A (07 and 14),
// and the Thursday written by hand (10). A run draws its own batch sessions again only when forced;
// the reused ones stay 6e A's and nothing is written for 6e B on those dates; the hand-written one
// is kept as the teacher wrote it, and the answer says so.
TEST_F(TeacherPeriod, ARunOfThePeriodRedrawsOnlyTheClassOwnBatchSessionsWhenForced) {
  ASSERT_NO_FATAL_FAILURE(start_period());
  EXPECT_EQ(db()["ZR_07_12_2026_6a"]["origin"], "batch");
  const std::string hand_id = save_hand_written();
  ASSERT_EQ(hand_id, "ZR_10_12_2026_6b");
  const json hand_before = db()[hand_id];
  EXPECT_EQ(hand_before["origin"], "generator");
  auto first = generate("6b", false);
  EXPECT_EQ(first["sessionsCreated"], 2) << first;  // Thursdays 03 and 17; the Mondays are 6e A's
  // What the dialog says before forcing: one series written in the generator, its date.
  auto hand = page("list_hand_written_series", period_args("6b"));
  ASSERT_EQ(hand, json::parse(R"([{"date":"10_12_2026","zrId":"ZR_10_12_2026_6b"}])")) << hand;

  struct Case {
    bool force;
    json answer;
  } cases[] = {
      {false, json::parse(R"({"sessionsCreated":0,"errors":[],)"
                          R"("message":"0 session générée : toutes les sessions de la période ont déjà leur série."})")},
      {true, json::parse(R"({"sessionsCreated":2,"errors":[],"keptHandWritten":1})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.force ? "forced" : "not forced");
    const json before = db();
    auto answer = generate("6b", c.force);
    EXPECT_EQ(answer, c.answer);
    const json after = db();
    // Own batch sessions: still there, drawn by the batch.
    for (const char* own : {"ZR_03_12_2026_6b", "ZR_17_12_2026_6b"}) {
      ASSERT_TRUE(after.contains(own)) << own;
      EXPECT_EQ(after[own]["origin"], "batch") << own;
      if (!c.force) EXPECT_EQ(after[own], before[own]) << own;
    }
    // Reused sessions: 6e A's, untouched; nothing of 6e B's on those dates.
    for (const char* date : {"07_12_2026", "14_12_2026"}) {
      EXPECT_FALSE(after.contains(std::string("ZR_") + date + "_6b")) << date;
      EXPECT_EQ(after[std::string("ZR_") + date + "_6a"], before[std::string("ZR_") + date + "_6a"]) << date;
    }
    // The hand-written session: kept as the teacher wrote it.
    EXPECT_EQ(after[hand_id], hand_before);
    auto marks = history("6b");
    EXPECT_EQ(marks["07_12_2026"], "6a");
    EXPECT_EQ(marks["14_12_2026"], "6a");
    EXPECT_EQ(marks["10_12_2026"], "");
  }
}

}  // namespace
