#pragma once
// The developer tools' commands over a fresh temporary folder, called through the dispatcher as
// the front end calls them: arguments as JSON values or as JSON text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/testing/testing.hpp"
#include "app/base/app_handle.hpp"
#include "tests/app/dispatch/call_helper.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

class DevtoolsTest : public ::testing::Test {
 protected:
  // The scenario root is `scenario_root` below the temporary folder.
  explicit DevtoolsTest(const std::filesystem::path& scenario_root) : base_(dir_.path()), root_(base_ / scenario_root) {
    testing_tools::register_commands(reg_, root_);
  }
  Reply call(const std::string& name, const nlohmann::json& args) { return call(name, args.dump()); }
  Reply call(const std::string& name, const std::string& args) { return *dispatch(reg_, app_, name, args); }
  Reply call(const std::string& name, const char* args) { return call(name, std::string(args)); }

  TempDir dir_;
  std::filesystem::path base_, root_;
  dispatch::Registry reg_;
  base::AppHandle app_{base::AppHandle::Options{}};
};

}  // namespace vz::test
