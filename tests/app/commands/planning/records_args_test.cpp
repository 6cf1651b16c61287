// The calendar commands and the simulation parameters as the command dispatch and the WebSocket
// router read them.
#include <gtest/gtest.h>

#include "core/models/simulation_params.hpp"
#include "tests/app/commands/planning/harness.hpp"

namespace {

using nlohmann::json;
using vz::models::SimulationParamsDto;

// Zone and year are checked in two ways: a value of the right type that matches no calendar gives
// an empty list, while a missing or wrongly typed argument is an error whose text names that
// argument.
TEST(CalendarCommands, AnswerThePeriodsAndYears) {
  vz::test::PlanningHarness h;
  // The zone is given in lower case on purpose: "b" must still find the five periods of zone B.
  auto periods = h.ok("get_school_periods_cmd", {{"zone", "b"}, {"schoolYear", "2025-2026"}});
  ASSERT_EQ(periods.size(), 5u);
  EXPECT_EQ(periods[4].dump(),
            R"({"label":"Periode 5","start":"27_04_2026","end":"03_07_2026","periodNumber":5,"vacationAfter":"Ete"})");
  EXPECT_EQ(h.ok("get_school_periods_cmd", {{"zone", "D"}, {"schoolYear", "2025-2026"}}).dump(), "[]");
  EXPECT_EQ(h.ok("get_available_school_years_cmd", json::object()).dump(), R"(["2024-2025","2025-2026","2026-2027"])");
  EXPECT_NE(h.error("get_school_periods_cmd", {{"zone", 1}, {"schoolYear", "2025-2026"}}).find("zone"),
            std::string::npos);
  EXPECT_NE(h.error("get_school_periods_cmd", {{"zone", "A"}}).find("schoolYear"), std::string::npos);
}

TEST(SimulationParams, CommandAndWebSocketWaysIn) {
  vz::test::PlanningHarness h;
  // Expected reading of the positional array [1, 2.5, 30]: the entries fill the first three fields
  // in order and the others keep their defaults.
  SimulationParamsDto three;
  three.initial_stability = 1.0;
  three.stability_multiplier = 2.5;
  three.max_stability = 30.0;
  SimulationParamsDto full;
  full.initial_stability = 5.0;
  full.template_weights = std::map<std::string, double>{{"a.sty", 2.0}};
  // 0 and 4294967295 are the two ends of the unsigned 32-bit range; the refused rows below use -1
  // and 4294967296, one step outside each end.
  full.template_spacing_overrides = std::map<std::string, std::uint32_t>{{"a", 0}, {"b", 4294967295u}};
  full.templates_per_session = 3;
  full.template_available_from = std::map<std::string, std::string>{{"a", "not checked"}};
  full.max_stability = std::nullopt;

  struct Case {
    json args;                                    // the call's arguments
    std::optional<SimulationParamsDto> command;   // nullopt with `refused`: an argument error
    bool refused;                                 // refused on the command way
    std::optional<SimulationParamsDto> remote;    // what the WebSocket way gives
  };
  const SimulationParamsDto none{};
  // Each row goes through both ways in. Missing or null params give no value on either; an empty
  // object or array, or unknown camelCase keys, give the defaults. A value of the wrong type, such
  // as 2.0 for a whole number, is an error on the command way and no value on the WebSocket way.
  const std::vector<Case> cases = {
      {json::object(), std::nullopt, false, std::nullopt},
      {{{"params", nullptr}}, std::nullopt, false, std::nullopt},
      {{{"params", json::object()}}, none, false, none},
      {{{"params", json::array()}}, none, false, none},
      {{{"params", {{"initialStability", 5}, {"maxStability", 3}}}}, none, false, none},
      {{{"params", {{"initial_stability", nullptr}}}}, none, false, none},
      {{{"params", json::array({1, 2.5, 30})}}, three, false, three},
      {{{"params", json::parse(R"({"initial_stability":5,"max_stability":null,"template_weights":{"a.sty":2},
          "template_spacing_overrides":{"a":0,"b":4294967295},"templates_per_session":3,
          "template_available_from":{"a":"not checked"}})")}},
       full, false, full},
      {{{"params", {{"initial_stability", 1}, {"templates_per_session", 2.0}}}}, std::nullopt, true, std::nullopt},
      {{{"params", {{"template_spacing_overrides", {{"a", -1}}}}}}, std::nullopt, true, std::nullopt},
      {{{"params", {{"template_spacing_overrides", {{"a", 4294967296}}}}}}, std::nullopt, true, std::nullopt},
      {{{"params", json::array({1, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr})}}, std::nullopt, true, std::nullopt},
      {{{"params", "x"}}, std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    vz::dispatch::Payload payload{c.args};
    vz::dispatch::Args args(payload, "simulate_progression_batch", h.app());
    try {
      // A refusal throws here and skips the two checks below, so a row marked refused that is read
      // anyway fails on the first of them.
      auto got = args.opt("params", vz::models::read_simulation_params);
      EXPECT_FALSE(c.refused) << c.args.dump();
      EXPECT_EQ(got, c.command) << c.args.dump();
    } catch (const vz::dispatch::ArgFailure& e) {
      EXPECT_TRUE(c.refused) << c.args.dump() << ": " << e.text;
      EXPECT_NE(e.text.find("params"), std::string::npos);
      EXPECT_NE(e.text.find("simulate_progression_batch"), std::string::npos);
      // The lookup on a const json needs the key to be there; the rows marked refused all carry
      // params.
      if (c.args["params"].is_string()) {
        EXPECT_NE(e.text.find("struct SimulationParamsDto"), std::string::npos);
      }
    }
    // The WebSocket call gets the same arguments but does not throw on a bad value: it reads as
    // absent, which is why remote is nullopt in the refused rows.
    vz::dispatch::MethodCall call("generate_progression_batch", c.args, h.app());
    EXPECT_EQ(call.opt("params", vz::models::read_simulation_params), c.remote) << c.args.dump();
  }
}

}  // namespace
