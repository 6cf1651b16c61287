#pragma once
// Drawing numbered versions of a template: fresh generators per version, the values written as
// "\def" lines in front of the statement, details, answer and multiple-choice texts, and no two
// versions of one call with the same values (while other value sets remain).
//
//   vz::util::SeededRandom rng(1);                       // tests; default: the thread's generator
//   auto result = vz::template_creator::make_versions(tpl, rng);
//   if (!result) show(result.error());                   // French text: a declaration that cannot be met
//   for (auto& v : result->versions) use(v.statement_block);
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/template_creator/generators/value_generator.hpp"
#include "core/template_creator/parser/sty_parser.hpp"
#include "core/util/random.hpp"

namespace vz::template_creator {

// The most versions one call draws (every version is kept in memory).
inline constexpr std::uint32_t kMaxVersionCount = 10000;

struct TemplateVersion {
  std::string definitions;       // "\def" lines joined by line feeds
  std::string statement_block;   // "%version n - Court"
  std::string details_block;     // "%version n - A completer"
  std::string answer_line;       // definitions + answer on one line
  std::optional<std::string> qcm_block;  // "%version n - QCM"
  std::uint32_t number = 0;
  bool operator==(const TemplateVersion&) const = default;
};

struct GenerationResult {
  StyTemplate tpl;  // the template the versions were drawn from
  std::vector<TemplateVersion> versions;
  std::uint64_t duration_ms = 0;
  std::uint32_t requested = 0;
  std::uint32_t collisions = 0;
};

// One generator per declared variable (a list generator for lists), then one per block; each has
// drawn once.
std::vector<std::unique_ptr<ValueGenerator>> build_generators(const StyTemplate& t, util::RandomSource& rng);

// `version_count` versions. Fails with a French text when the count is above kMaxVersionCount or
// when, for a version, 100 attempts in a row gave a value that does not meet its declaration.
std::expected<GenerationResult, std::string> make_versions(const StyTemplate& t, util::RandomSource& rng);
std::expected<GenerationResult, std::string> make_versions(const StyTemplate& t);

// Versions without the repeat check, list variables taken by position start + n - 1 in version n.
std::expected<GenerationResult, std::string> make_one_version(const StyTemplate& t, std::uint64_t start,
                                                              util::RandomSource& rng);
std::expected<GenerationResult, std::string> make_one_version(const StyTemplate& t, std::uint64_t start);

TemplateVersion make_version(std::string_view definitions, std::uint32_t number, const StyTemplate& t);

// "%version n - kind", a line feed, a tab, the definitions (a tab after each of their line feeds),
// a line feed, a tab and the text.
std::string version_block(std::string_view definitions, std::string_view text, std::uint32_t number,
                          std::string_view kind);

// The definitions (line feeds removed) followed by the answer on one line: each line end of the answer
// becomes a space, except after a LaTeX comment, which is dropped with its line end (as LaTeX itself
// reads it), so "\cdot" and "x" on two lines do not merge into "\cdotx"; trimmed.
std::string answer_line(std::string_view definitions, std::string_view answer);

// The versions as exported questions (JSON array, two-space indentation).
std::expected<std::string, std::string> export_versions_json(const GenerationResult& r);

}  // namespace vz::template_creator
