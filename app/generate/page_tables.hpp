#pragma once
// The files of the source tree that are written from the program's own rows, never by hand:
//   - ui/src/generated/tables.json, the page's tables: the document layouts, the chat services, the
//     level folders, and for every page command what the page may do with a call (send it again
//     after a time-out when it changes nothing, how long to wait, whose limit a time-out names);
//   - resources/templates/modele_<layout>_<n>.tex, the shipped models, the model builder's output;
//   - ui/public/template-previews/<layout>.svg, each layout's picture (core/latex/layout_picture.hpp).
// The build runs `vz-generate <source folder>` (app/generate/CMakeLists.txt), which rewrites a file
// only when its text differs; the tests check that the checked-in copies are current.
//
//   for (const auto& f : vz::generate::generated_files(base_model_text, lumidex_sty_text)) write(source / f.path, f.text);
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::dispatch {
class Registry;
}

namespace vz::generate {

// The page's tables, with the operations of `commands`.
nlohmann::ordered_json page_tables(const dispatch::Registry& commands);
// The text of tables.json: page_tables of every command module, 2-space indent, a final line end.
std::string page_tables_text();

struct GeneratedFile {
  std::filesystem::path path;  // relative to the source folder
  std::string text;
};

// Every generated file, from the base model's text (resources/templates/modele_ZR.tex) and the text
// that defines the models' colours (resources/texmf/lumidexZR.sty).
std::expected<std::vector<GeneratedFile>, std::string> generated_files(std::string_view base_model, std::string_view colours);

}  // namespace vz::generate
