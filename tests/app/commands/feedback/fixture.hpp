#pragma once
// A workspace root in a temporary folder and the maker's service stand-in, for the feedback and
// official-bank tests.
#include <gtest/gtest.h>

#include "app/commands/feedback/feedback.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "tests/stubs/maker_service.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

class MakerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root());
    shared::set_active_root(root());
  }
  void TearDown() override { shared::reset_active_root_for_tests(); }

  std::filesystem::path root() const { return tmp_.path() / ".zrgen"; }
  feedback::MakerService service() const {
    feedback::MakerService m;
    m.base_url = maker_.base_url();
    m.token = MakerService::kToken;
    m.feedback_key = MakerService::kKey;
    m.feedback_timeout_ms = 3000;
    m.manifest_timeout_ms = 3000;
    m.archive_timeout_ms = 5000;
    return m;
  }

  TempDir tmp_;
  MakerService maker_;
};

}  // namespace vz::test
