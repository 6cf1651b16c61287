// The page receives the program's tables of layouts, chat services and levels as
// ui/src/generated/tables.json, written from the rows of core. A row added, removed or changed in
// core without the file being written again fails here; VZ_WRITE_PAGE_TABLES=1 writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/latex/model_builder.hpp"
#include "core/llm/provider.hpp"
#include "core/util/levels.hpp"

namespace {

using nlohmann::ordered_json;

// ordered_json keeps keys in the order they are assigned, and rows keep the order of the core
// tables. Moving an assignment or a row therefore changes the compared text even when no value
// changes.
ordered_json tables() {
  ordered_json layouts = ordered_json::array();
  for (const auto& k : vz::latex::layout_kinds()) {
    ordered_json o;
    o["id"] = k.id;
    o["generated"] = k.generated.has_value();
    o["limit"] = k.limit;
    o["timer"] = k.timer;
    o["seriesLabel"] = k.series_label;
    o["seriesDescription"] = k.series_description;
    o["workshopLabel"] = k.workshop_label;
    o["workshopDescription"] = k.workshop_description;
    o["workshopDefaultCount"] = k.workshop_default_count;
    // A row without a threshold or a warning gets no key at all, not null or "", so a reader must
    // treat both keys as optional.
    if (k.warn_above) o["warnAbove"] = *k.warn_above;
    if (!k.warning.empty()) o["warning"] = k.warning;
    layouts.push_back(o);
  }
  ordered_json providers = ordered_json::array();
  for (const auto& p : vz::llm::provider_rows())
    providers.push_back(
        {{"id", p.id}, {"name", p.name}, {"requiresApiKey", p.requires_key}, {"defaultModel", p.default_model}});
  ordered_json levels = ordered_json::array();
  for (const auto& l : vz::util::kLevelTable)
    levels.push_back({{"folder", l.folder}, {"school", l.school}, {"standard", l.standard}});
  return {{"layouts", layouts}, {"providers", providers}, {"levels", levels}};
}

TEST(PageTables, ThePagesCopyIsWrittenFromTheProgramsRows) {
  const auto file = std::filesystem::path(VZ_SOURCE_DIR) / "ui/src/generated/tables.json";
  const std::string want = tables().dump(2) + "\n";
  // Write mode still falls through to the comparison below, so a failed write fails the test. The
  // stream is a temporary that closes at the end of its statement, before the file is read back.
  if (const char* w = std::getenv("VZ_WRITE_PAGE_TABLES"); w && std::string(w) == "1") {
    std::ofstream(file, std::ios::binary) << want;
  }
  // Binary mode on both sides keeps line endings untranslated. A file that cannot be opened reads
  // as empty text and fails as a difference.
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), want) << file << " differs from the program's tables: run this test with VZ_WRITE_PAGE_TABLES=1";
}

}  // namespace
