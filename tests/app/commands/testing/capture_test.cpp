// Screen captures under a virtual X server (Xvfb), and without any display.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/app/commands/testing/devtools_fixture.hpp"
#include "tests/support/patience.hpp"

namespace fs = std::filesystem;
using vz::test::failure;
using vz::test::success;

namespace {

// Width and height of a PNG file, or 0x0 when it is not one.
std::pair<unsigned, unsigned> png_size(const fs::path& p) {
  // A file that cannot be opened gives 0x0, so a missing screenshot shows up as a failed size
  // comparison.
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return {0, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::pair<unsigned, unsigned> out{0, 0};
  // setjmp returns 0 on the direct call. A libpng error jumps back here with a nonzero value
  // before out is assigned, so it stays 0x0 and the cleanup below still runs.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    out = {png_get_image_width(png, info), png_get_image_height(png, info)};
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

// Tests here change DISPLAY for the whole process: the constructor keeps the value found at the
// start, start_xvfb or the test changes it, and TearDown puts it back after stopping the server.
class Capture : public vz::test::DevtoolsTest {
 protected:
  Capture() : DevtoolsTest("root") {
    if (const char* d = std::getenv("DISPLAY")) saved_display_ = d;
  }
  void TearDown() override {
    // xvfb_ is -1 when no server was forked or fork failed, and kill(-1) would signal every
    // process this user may signal. waitpid reaps the child so that no zombie remains.
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
    // A variable that was unset at the start is removed again rather than left as an empty string.
    if (saved_display_)
      ::setenv("DISPLAY", saved_display_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
  bool start_xvfb() {
    // Display numbers run from 80 to 229, so test processes running side by side usually get
    // different ones. Process 1234 gives 80 + 34 = display 114.
    int n = 80 + ::getpid() % 150;
    std::string display = ":" + std::to_string(n);
    xvfb_ = ::fork();
    // execlp returns only when the program could not be started. _exit then ends the child without
    // running the test process's exit handlers or flushing its copied stdio buffers.
    if (xvfb_ == 0) {
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "320x200x24", "-nolisten", "tcp", "-noreset", (char*)nullptr);
      ::_exit(127);
    }
    // An X server on display n listens on the Unix socket Xn in this folder, so the socket's
    // appearance is taken as the sign that the server is up.
    fs::path sock = "/tmp/.X11-unix/X" + std::to_string(n);
    vz::test::eventually([&] { return fs::exists(sock); }, std::chrono::seconds(5), std::chrono::milliseconds(50));
    ::setenv("DISPLAY", display.c_str(), 1);
    // The answer comes from a fresh look at the socket. DISPLAY is set even when the answer is
    // false, which TearDown undoes.
    return fs::exists(sock);
  }
  pid_t xvfb_ = -1;
  std::optional<std::string> saved_display_;
};

TEST_F(Capture, ScreenAndCroppedBugCaptureAreWrittenAsPng) {
  if (!start_xvfb()) GTEST_SKIP() << "Xvfb could not start";
  EXPECT_EQ(call("capture_screen_screenshot", {{"panel", "p--s"}, {"stepIndex", 3}, {"label", "vue é"}}),
            success(R"("screenshots/step-3-vue_é.png")"));
  // The space in the label became an underscore while "é" was kept. The size is that of the whole
  // virtual screen given to Xvfb.
  EXPECT_EQ(png_size(base_ / "root" / "p--s" / "screenshots" / "step-3-vue_é.png"), std::make_pair(320u, 200u));

  std::string d = (base_ / "br").string();
  auto shot = [&](std::string name, std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h) {
    return call("capture_bug_screenshot",
                {{"bugReportsDir", d}, {"filename", name}, {"x", x}, {"y", y}, {"width", w}, {"height", h}});
  };
  // The largest crop that fits: 300 + 20 = 320 and 150 + 50 = 200 end exactly on the borders. The
  // upper-case extension is accepted and kept in the file name.
  EXPECT_EQ(shot("a.PNG", 300, 150, 20, 50), success(nlohmann::json((base_ / "br" / "screenshots" / "a.PNG").string()).dump()));
  EXPECT_EQ(png_size(base_ / "br" / "screenshots" / "a.PNG"), std::make_pair(20u, 50u));
  // The first two regions end one pixel too far: 301 + 20 = 321 and 191 + 10 = 201. In the third,
  // 4294967295 + 2 would wrap to 1 in 32 bits and seem to fit.
  struct Case {
    std::string name;
    std::uint64_t x, y, w, h;
    std::string error;
  } refused[] = {
      {"b.png", 301, 0, 20, 10, "Crop region (301+20, 0+10) exceeds image dimensions (320x200)"},
      {"b.png", 0, 191, 1, 10, "Crop region (0+1, 191+10) exceeds image dimensions (320x200)"},
      {"b.png", 4294967295u, 0, 2, 1, "Crop region (4294967295+2, 0+1) exceeds image dimensions (320x200)"},
      {"b.bmp", 0, 0, 1, 1, "Cannot save screenshot: unsupported image format '.bmp'"},
      {"../b.png", 0, 0, 1, 1, "Invalid screenshot file name"},
      {"x/b.png", 0, 0, 1, 1, "Invalid screenshot file name"},
  };
  for (const auto& c : refused) EXPECT_EQ(shot(c.name, c.x, c.y, c.w, c.h), failure(c.error)) << c.name;
  EXPECT_FALSE(fs::exists(base_ / "br" / "screenshots" / "b.png"));
  // From the screenshots folder, "../b.png" would land here, one level up.
  EXPECT_FALSE(fs::exists(base_ / "br" / "b.png"));
}

TEST_F(Capture, WithoutADisplayTheCaptureFailsAfterMakingTheFolder) {
  ::unsetenv("DISPLAY");
  auto r = call("capture_screen_screenshot", {{"panel", "p"}, {"stepIndex", 0}, {"label", "x"}});
  EXPECT_FALSE(r.ok);
  // rfind with position 0 tests for a prefix. The text is a JSON string, hence the leading quote,
  // and the part after the prefix is left open.
  EXPECT_EQ(r.text.rfind("\"Impossible de lister les écrans: ", 0), 0u) << r;
  EXPECT_TRUE(fs::is_directory(base_ / "root" / "p" / "screenshots"));
  auto b = call("capture_bug_screenshot", {{"bugReportsDir", (base_ / "br").string()}, {"filename", "a.png"},
                                           {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(b.text.rfind("\"Cannot list monitors: ", 0), 0u) << b;
  EXPECT_FALSE(call("capture_bug_screenshot", {{"bugReportsDir", "x"}, {"filename", "a.png"}, {"x", -1}, {"y", 0},
                                               {"width", 1}, {"height", 1}}).ok);
}

}  // namespace
