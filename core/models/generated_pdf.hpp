#pragma once
// The compiled PDF of one class and one date in a folder of compiled documents.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace vz::models {

// "<anything>_<date>_<class>.pdf" (ZR_ before ZR2_, ZR3_, ... then by name), else
// "ZR_<class>_<date>.pdf", else the first "ZR_<class>_<date><anything>.pdf" by name: the same
// answer whatever the listing order. Nothing when the folder is missing or unreadable.
std::optional<std::filesystem::path> find_generated_pdf(const std::filesystem::path& folder, std::string_view date,
                                                        std::string_view class_name);
// The files of such a folder in listing order, with their names (made valid UTF-8), to look up many
// dates and classes with one listing; nothing when the folder is missing or unreadable.
struct GeneratedPdfs {
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> names;
};
std::optional<GeneratedPdfs> list_generated_pdfs(const std::filesystem::path& folder);
// The same choice among files already listed.
std::optional<std::filesystem::path> find_generated_pdf(const GeneratedPdfs& listed, std::string_view date,
                                                        std::string_view class_name);

// Whether the LaTeX log of a compiled PDF (<level>/pdf/YYYY/MM/<stem>.pdf: the log is
// <level>/tex/YYYY/MM/<stem>.log) holds an error line ("!" first): a PDF can be complete although TeX
// stopped on errors. False when the log is missing or unreadable.
bool compiled_with_latex_errors(const std::filesystem::path& pdf);

}  // namespace vz::models
