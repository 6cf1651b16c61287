// The compiled PDF of one class and one date.
#include "core/models/generated_pdf.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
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

namespace {

// The order of the candidates, so the answer does not hang on the folder's listing order: the
// dated names first ("ZR_" before "ZR2_", "ZR3_", ... "ZR10_", then any other prefix by name),
// then the exact name, then its variants by name.
struct PdfRank {
  int group = 0;            // 0 dated, 1 exact, 2 variant
  std::uint64_t number = 0; // the series number of a dated name ("ZR_" is 1)
  std::string_view name;
  auto operator<=>(const PdfRank&) const = default;
};

std::optional<PdfRank> rank_pdf(std::string_view name, std::string_view suffix, std::string_view exact,
                                std::string_view variant_prefix) {
  if (name.size() > suffix.size() && name.ends_with(suffix)) {
    std::string_view prefix = name.substr(0, name.size() - suffix.size());
    std::uint64_t number = std::numeric_limits<std::uint64_t>::max();
    if (prefix == "ZR") {
      number = 1;
    } else if (prefix.size() > 2 && prefix.starts_with("ZR")) {
      std::uint64_t n = 0;
      auto digits = prefix.substr(2);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec == std::errc() && end == digits.data() + digits.size() && digits.front() != '0') number = n;
    }
    return PdfRank{0, number, name};
  }
  if (name == exact) return PdfRank{1, 0, name};
  if (name.starts_with(variant_prefix) && name.ends_with(".pdf")) return PdfRank{2, 0, name};
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_generated_pdf(const GeneratedPdfs& listed, std::string_view date, std::string_view class_name) {
  const std::string suffix = "_" + std::string(date) + "_" + std::string(class_name) + ".pdf";
  const std::string exact = "ZR_" + std::string(class_name) + "_" + std::string(date) + ".pdf";
  // A variant of the exact name (ZR_<class>_<date>_v2.pdf, ...). The class sits between "ZR_" and
  // the date, so a file of another class sharing the level folder cannot be taken.
  const std::string variant_prefix = "ZR_" + std::string(class_name) + "_" + std::string(date);
  std::optional<std::pair<PdfRank, std::size_t>> best;
  for (std::size_t k = 0; k < listed.names.size(); ++k) {
    auto rank = rank_pdf(listed.names[k], suffix, exact, variant_prefix);
    if (rank && (!best || *rank < best->first)) best.emplace(*rank, k);
  }
  if (!best) return std::nullopt;
  return listed.paths[best->second];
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
