// The compiled PDF of one class and one date.
#include "core/models/generated_pdf.hpp"

#include <string>
#include <system_error>

#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::models {

std::optional<GeneratedPdfs> list_generated_pdfs(const fs::path& folder) {
  std::error_code ec;
  auto st = fs::status(folder, ec);
  if (ec || st.type() == fs::file_type::not_found) return std::nullopt;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  GeneratedPdfs listed;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    listed.paths.push_back(it->path());
    listed.names.push_back(util::utf8_lossy(it->path().filename().string()));
  }
  return listed;
}

std::optional<fs::path> find_generated_pdf(const GeneratedPdfs& listed, std::string_view date, std::string_view class_name) {
  const std::string suffix = "_" + std::string(date) + "_" + std::string(class_name) + ".pdf";
  const std::string exact = "ZR_" + std::string(class_name) + "_" + std::string(date) + ".pdf";
  // A variant of the exact name (ZR_<class>_<date>_v2.pdf, ...). The class sits between "ZR_" and
  // the date, so a file of another class sharing the level folder cannot be taken.
  const std::string variant_prefix = "ZR_" + std::string(class_name) + "_" + std::string(date);
  std::optional<fs::path> fallback;
  for (std::size_t k = 0; k < listed.names.size(); ++k) {
    const std::string& name = listed.names[k];
    if (name.ends_with(suffix)) return listed.paths[k];
    if (name == exact) return listed.paths[k];
    if (!fallback && name.starts_with(variant_prefix) && name.ends_with(".pdf")) fallback = listed.paths[k];
  }
  return fallback;
}

std::optional<fs::path> find_generated_pdf(const fs::path& folder, std::string_view date, std::string_view class_name) {
  auto listed = list_generated_pdfs(folder);
  if (!listed) return std::nullopt;
  return find_generated_pdf(*listed, date, class_name);
}

bool compiled_with_latex_errors(const std::filesystem::path& pdf) {
  const std::filesystem::path month = pdf.parent_path();
  const std::filesystem::path level = month.parent_path().parent_path().parent_path();
  const std::filesystem::path log =
      level / "tex" / month.parent_path().filename() / month.filename() / pdf.filename().replace_extension(".log");
  auto text = util::read_regular_file(log);
  if (!text) return false;
  return text->starts_with("!") || text->find("\n!") != std::string::npos;
}

}  // namespace vz::models
