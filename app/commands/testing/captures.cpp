// Screen captures: a whole monitor for a test step, a cropped region for a bug report.
#include <algorithm>
#include <system_error>

#include "app/commands/testing/screen.hpp"
#include "core/util/atomic_file.hpp"
#include "app/commands/testing/testing.hpp"
#include "core/json/writer.hpp"

namespace vz::testing_tools {

namespace fs = std::filesystem;

namespace {

// Wraps the JSON number writer so that the crop error can join pixel numbers into its text.
std::string num(std::uint64_t n) { return json::number_text(n); }

}  // namespace

// Saves the first listed monitor as a PNG below the panel's folder. An early return carries the
// failing step's text, so nothing is written unless a full image was captured.
Result<std::string> ScenarioStore::capture_screenshot(const std::string& panel, std::uint32_t step,
                                                      const std::string& label) const {
  // This must come before the join below: an absolute right-hand operand of the path operator
  // would replace root_ altogether.
  if (auto refused = check_relative_path(panel)) return std::unexpected(*refused);
  fs::path dir = root_ / panel / "screenshots";
  std::string name = screenshot_file(step, label);
  if (auto made = make_dirs(dir); !made)
    return std::unexpected("Impossible de créer le dossier screenshots: " + made.error());
  auto monitors = list_monitors();
  if (!monitors) return std::unexpected("Impossible de lister les écrans: " + monitors.error());
  // front() on an empty list is undefined, so a machine with no monitor ends here.
  if (monitors->empty()) return std::unexpected("Aucun écran détecté");
  auto image = capture_monitor(monitors->front());
  if (!image) return std::unexpected("Impossible de capturer l'écran: " + image.error());
  if (auto w = write_png(dir / name, *image); !w)
    return std::unexpected("Impossible de sauvegarder le screenshot: " + w.error());
  // The result is relative to the panel folder, not to the root, and uses a forward slash on every
  // platform. Step 3 with label "ok" gives "screenshots/step-3-ok.png".
  return "screenshots/" + name;
}

// Captures the whole first monitor, then copies the asked rectangle out of it. x and y count
// pixels from the start of that captured image, and the result is the path of the saved file.
Result<std::string> capture_bug_screenshot(const std::string& dir, const std::string& filename, std::uint32_t x,
                                           std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  // The image stays in the screenshots folder: a name with folder parts is refused, before any
  // folder is made.
  if (filename.empty() || filename.find('/') != std::string::npos || filename.find('\\') != std::string::npos ||
      filename.find("..") != std::string::npos || filename.find('\0') != std::string::npos)
    return std::unexpected("Invalid screenshot file name");
  auto folder = ensure_bug_reports_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  fs::path shots = *folder / "screenshots";
  std::error_code ec;
  fs::create_directories(shots, ec);
  if (ec) return std::unexpected("Cannot create screenshots dir: " + ec.message());
  auto monitors = list_monitors();
  if (!monitors) return std::unexpected("Cannot list monitors: " + monitors.error());
  if (monitors->empty()) return std::unexpected("No monitor detected");
  auto image = capture_monitor(monitors->front());
  if (!image) return std::unexpected("Cannot capture screen: " + image.error());
  // The sums are made in 64 bits because 32-bit ones could wrap: x = 4294967295 with width 2 would
  // give 1 and pass. A region that ends exactly at the image edge is accepted. The copy loop below
  // relies on this check to stay inside the source pixels.
  if (std::uint64_t{x} + width > image->width || std::uint64_t{y} + height > image->height)
    return std::unexpected("Crop region (" + num(x) + "+" + num(width) + ", " + num(y) + "+" + num(height) +
                           ") exceeds image dimensions (" + num(image->width) + "x" + num(image->height) + ")");
  RgbaImage crop;
  crop.width = width;
  crop.height = height;
  // Four bytes per pixel, rows packed with no padding. The size_t cast comes first so that the
  // product is not made in 32 bits.
  crop.pixels.resize(std::size_t{width} * height * 4);
  // Rows are copied one at a time because the source rows are longer than those of the crop. In an
  // image 1920 wide with x = 10 and y = 5, row 0 starts at byte (5 * 1920 + 10) * 4 = 38440.
  for (std::uint32_t row = 0; row < height; ++row)
    std::copy_n(&image->pixels[((std::size_t{y} + row) * image->width + x) * 4], std::size_t{width} * 4,
                &crop.pixels[std::size_t{row} * width * 4]);
  std::string ext = fs::path(filename).extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  fs::path file = shots / filename;
  // Only the compared copy was lowercased, so "Shot.PNG" is accepted and keeps its spelling on
  // disk. A name without an extension is refused here as well.
  if (ext != ".png") return std::unexpected("Cannot save screenshot: unsupported image format '" + ext + "'");
  if (auto w = write_png(file, crop); !w) return std::unexpected("Cannot save screenshot: " + w.error());
  return file.string();
}

}  // namespace vz::testing_tools
