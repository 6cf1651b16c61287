/*
 * Turns the program's own rows into the text of the generated files, without writing any of them.
 * generated_files collects the page's tables, then the shipped models, then the layout pictures,
 * and gives up with the first error instead of returning a partial list. The tables come from
 * page_tables_text, which fills a registry just to read the facts declared with each command.
 * Output order follows the rows and the sorted command names, so equal input gives equal text.
 */
#include "app/generate/page_tables.hpp"

#include <algorithm>

#include "app/dispatch/registry.hpp"
#include "core/latex/layout_picture.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/llm/authoring.hpp"
#include "core/llm/provider.hpp"
#include "core/util/levels.hpp"

namespace vz::generate {

using nlohmann::ordered_json;

namespace {

std::string_view waits_name(dispatch::Waits w) {
  switch (w) {
    case dispatch::Waits::Program: return "program";
    case dispatch::Waits::ChatModel: return "chatModel";
    case dispatch::Waits::ChatRequest: return "chatRequest";
  }
  // Reached only by a value outside the enumeration. With no default case in the switch, compilers
  // can warn when a new enumerator lacks a name.
  return "program";
}

ordered_json operations(const dispatch::Registry& commands) {
  ordered_json ops = ordered_json::object();
  for (const auto& [name, spec] : commands.commands()) {
    const auto& f = spec.facts;
    ordered_json o;
    o["changesNothing"] = f.effect == dispatch::Effect::ChangesNothing;
    o["timeoutMs"] = f.timeout.ms;
    // Left out when zero: a command with default facts gets timeoutMs 30000 and no
    // timeoutPerPathMs, so readers must accept its absence.
    if (f.timeout.per_path_ms) o["timeoutPerPathMs"] = f.timeout.per_path_ms;
    o["waits"] = waits_name(f.waits);
    ops[name] = o;
  }
  return ops;
}

}  // namespace

ordered_json page_tables(const dispatch::Registry& commands) {
  // ordered_json writes keys in the order they are set here, so moving a line changes the
  // generated text.
  ordered_json layouts = ordered_json::array();
  for (const auto& k : latex::layout_kinds()) {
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
    // Optional like the next key: a layout without a threshold or warning text has no such key,
    // rather than a null or an empty string.
    if (k.warn_above) o["warnAbove"] = *k.warn_above;
    if (!k.warning.empty()) o["warning"] = k.warning;
    layouts.push_back(o);
  }
  ordered_json providers = ordered_json::array();
  for (const auto& p : llm::provider_rows())
    providers.push_back(
        {{"id", p.id}, {"name", p.name}, {"requiresApiKey", p.requires_key}, {"defaultModel", p.default_model}});
  ordered_json levels = ordered_json::array();
  for (const auto& l : util::kLevelTable)
    levels.push_back({{"folder", l.folder}, {"school", l.school}, {"standard", l.standard}});
  ordered_json calls;
  calls["defaultTimeoutMs"] = dispatch::kDefaultTimeoutMs;
  calls["chatRequestMs"] = llm::kChatRequestTimeoutMs;
  calls["operations"] = operations(commands);
  return {{"layouts", layouts}, {"providers", providers}, {"levels", levels}, {"calls", calls}};
}

std::string page_tables_text() {
  // A local table rather than global_registry, so it holds the modules' commands alone and not
  // those the host adds. The adapters are declared but never run.
  dispatch::Registry commands;
  modules::register_all(commands);
  return page_tables(commands).dump(2) + "\n";
}

std::expected<std::vector<GeneratedFile>, std::string> generated_files(std::string_view base_model, std::string_view colours) {
  std::vector<GeneratedFile> files;
  files.push_back({"ui/src/generated/tables.json", page_tables_text()});
  for (latex::ModelKind kind : latex::generated_model_kinds()) {
    for (std::uint64_t n : latex::kShippedModelSizes) {
      auto text = latex::shipped_model_text(kind, n, base_model);
      if (!text) return std::unexpected(text.error());
      files.push_back({std::filesystem::path("resources/templates") / latex::shipped_model_file_name(kind, n),
                       std::move(*text)});
    }
  }
  // Each layout's picture: the first page of its model for four questions (the classic layout's is
  // the base model itself).
  auto preamble = latex::extract_preamble(base_model);
  if (!preamble) return std::unexpected(preamble.error());
  for (const auto& row : latex::layout_kinds()) {
    // Starts as the base model, which a layout with no generated kind keeps unchanged.
    std::string model(base_model);
    if (row.generated) {
      // Asks for four questions, or fewer when the layout cannot hold them: a limit of 2 gives
      // min(4, 2) = 2, a limit of 10 gives 4.
      auto built = latex::build_model_document(*row.generated, *preamble, std::min<std::uint64_t>(4, row.limit), 20, std::nullopt);
      if (!built) return std::unexpected(built.error());
      model = std::move(*built);
    }
    files.push_back({std::filesystem::path("ui/public/template-previews") / (std::string(row.id) + ".svg"),
                     latex::model_picture_svg(model, row.timer, colours)});
  }
  return files;
}

}  // namespace vz::generate
