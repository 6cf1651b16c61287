// The files the build writes from the program's rows (ui/src/generated/tables.json, the shipped
// models, the layouts' pictures) are current in the source tree, and every page command hands the page its facts: whether
// a call may be sent again, how long to wait, whose limit a time-out names.
#include "app/generate/page_tables.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/dispatch/registry.hpp"
#include "core/llm/authoring.hpp"
#include "tests/support/support.hpp"

namespace vz::generate {
namespace {

TEST(GeneratedFiles, TheCheckedInCopiesAreTheProgramsOutput) {
  const auto source = test::source_dir();
  auto files = generated_files(test::read_file(source / "resources/templates/modele_ZR.tex"),
                               test::read_file(source / "resources/texmf/lumidexZR.sty"));
  ASSERT_TRUE(files.has_value()) << files.error();
  for (const auto& f : *files) {
    ASSERT_TRUE(std::filesystem::exists(source / f.path)) << f.path << " is missing: build the program to write it";
    EXPECT_EQ(test::read_file(source / f.path), f.text) << f.path << " is not current: build the program to write it";
  }
}

TEST(GeneratedFiles, EveryPageCommandHandsThePageItsFacts) {
  dispatch::Registry commands;
  modules::register_all(commands);
  const auto calls = page_tables(commands)["calls"];
  const auto& ops = calls["operations"];
  EXPECT_EQ(calls["chatRequestMs"], llm::kChatRequestTimeoutMs);
  ASSERT_EQ(ops.size(), commands.commands().size());
  for (const auto& [name, spec] : commands.commands()) {
    ASSERT_TRUE(ops.contains(name)) << name;
    const auto& o = ops[name];
    EXPECT_TRUE(o["changesNothing"].is_boolean()) << name;
    EXPECT_GE(o["timeoutMs"].get<std::uint64_t>(), 10000u) << name;
    EXPECT_TRUE(std::set<std::string>({"program", "chatModel", "chatRequest"}).contains(o["waits"].get<std::string>()))
        << name;
  }
  // A name says nothing: what counts is the declaration.
  struct Case {
    const char* name;
    bool changes_nothing;
    std::uint64_t timeout_ms;
    const char* waits;
  };
  const Case cases[] = {
      {"list_question_sets", true, 30000, "program"},
      {"get_series_preview", true, 30000, "program"},
      {"load_categories_config", false, 30000, "program"},  // writes the file when it is missing
      {"save_question_set", false, 30000, "program"},
      {"publish_now", false, 30000, "program"},
      // LuaLaTeX's own ceiling (300 s), page 1's drawing (15 s) and a margin: the page never gives up first.
      {"compile_question_set", false, 330000, "program"},
      {"convert_pdf_to_png", false, 60000, "program"},
      {"generate_question", false, 2 * llm::kChatRequestTimeoutMs + 10000, "chatRequest"},
      {"ai_modify_content", false, llm::kChatRequestTimeoutMs + 10000, "chatRequest"},
      {"list_provider_models", true, 130000, "chatModel"},
      {"test_api_key", false, 30000, "chatModel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ops.contains(c.name));
    EXPECT_EQ(ops[c.name]["changesNothing"], c.changes_nothing);
    EXPECT_EQ(ops[c.name]["timeoutMs"], c.timeout_ms);
    EXPECT_EQ(ops[c.name]["waits"], c.waits);
  }
  // Each preview of a batch may run two LuaLaTeX passes (300 s each) and a margin.
  EXPECT_EQ(ops["batch_compile_template_previews"]["timeoutPerPathMs"], 615000);
}

}  // namespace
}  // namespace vz::generate
