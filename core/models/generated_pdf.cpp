// The compiled PDF of one class and one date.
#include "core/models/generated_pdf.hpp"

#include <string>
#include <system_error>

#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::models {

std::optional<fs::path> find_generated_pdf(const fs::path& folder, std::string_view date, std::string_view class_name) {
  std::error_code ec;
  auto st = fs::status(folder, ec);
  if (ec || st.type() == fs::file_type::not_found) return std::nullopt;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  const std::string suffix = "_" + std::string(date) + "_" + std::string(class_name) + ".pdf";
  const std::string exact = "ZR_" + std::string(class_name) + "_" + std::string(date) + ".pdf";
  // A variant of the exact name (ZR_<class>_<date>_v2.pdf, ...). The class sits between "ZR_" and
  // the date, so a file of another class sharing the level folder cannot be taken.
  const std::string variant_prefix = "ZR_" + std::string(class_name) + "_" + std::string(date);
  std::optional<fs::path> fallback;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = util::utf8_lossy(it->path().filename().string());
    if (name.ends_with(suffix)) return it->path();
    if (name == exact) return it->path();
    if (!fallback && name.starts_with(variant_prefix) && name.ends_with(".pdf")) fallback = it->path();
  }
  return fallback;
}

}  // namespace vz::models
