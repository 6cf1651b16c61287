// Where the window opens: never larger than the screen's work area, where the last run left it.
#include "app/shell/window_geometry.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace vz::shell;

// Each row gives place_window a work area and perhaps a kept geometry. With nothing kept, the
// wanted size is cut to the area and centred: on 1920x1080, x = (1920 - 1400) / 2 = 260 and y =
// (1080 - 850) / 2 = 115.
TEST(WindowGeometry, OpensWithinTheWorkAreaAndWhereItWasLeft) {
  struct Case {
    const char* what;
    Rect area;
    std::optional<KeptGeometry> kept;
    Rect expected;
    // The least size, cut to the work area: 1000x600 becomes 800x560 on an 800x560 area.
    Size minimum;
    // Expected beside the kept rectangle, not instead of it: a maximized window still carries its
    // ordinary position and size.
    bool maximized;
  };
  const Size wanted{1400, 850}, least{1000, 600};
  // In the last row both axes move: 1500 + 1200 passes 1920, so x becomes 720; 300 + 800 passes
  // 1080, so y becomes 280.
  const Case cases[] = {
      {"a large screen: the wanted size, centred", {0, 0, 1920, 1080}, std::nullopt, {260, 115, 1400, 850}, {1000, 600}, false},
      {"1024x700 with a panel: the work area", {0, 28, 1024, 672}, std::nullopt, {0, 28, 1024, 672}, {1000, 600}, false},
      {"smaller than the minimum: the minimum shrinks", {0, 0, 800, 560}, std::nullopt, {0, 0, 800, 560}, {800, 560}, false},
      {"kept size and position", {0, 0, 1920, 1080}, KeptGeometry{{100, 50, 1200, 800}, false}, {100, 50, 1200, 800}, {1000, 600}, false},
      {"kept maximized", {0, 0, 1920, 1080}, KeptGeometry{{100, 50, 1200, 800}, true}, {100, 50, 1200, 800}, {1000, 600}, true},
      {"kept on a larger screen than today's: brought inside", {0, 0, 1024, 700}, KeptGeometry{{900, 400, 1400, 850}, false}, {0, 0, 1024, 700}, {1000, 600}, false},
      {"kept partly off the right edge", {0, 0, 1920, 1080}, KeptGeometry{{1500, 300, 1200, 800}, false}, {720, 280, 1200, 800}, {1000, 600}, false},
  };
  for (const auto& c : cases) {
    WindowPlacement p = place_window(c.area, c.kept, wanted, least);
    EXPECT_EQ(p.rect, c.expected) << c.what << ": " << p.rect.x << "," << p.rect.y << " " << p.rect.width << "x" << p.rect.height;
    EXPECT_EQ(p.minimum, c.minimum) << c.what;
    EXPECT_EQ(p.maximized, c.maximized) << c.what;
  }
}

TEST(WindowGeometry, KeptAcrossRunsAndAnUnreadableFileIgnored) {
  vz::test::TempDir tmp;
  const auto file = tmp / "sub" / "window.json";
  EXPECT_EQ(read_window_geometry(file), std::nullopt);
  // The negative x must come back unchanged: reading does not clamp, place_window does.
  const KeptGeometry g{{-40, 20, 1280, 720}, true};
  // The write has to create "sub" itself. The loop below needs that folder, since an ofstream
  // makes none and a missing file would also read as nullopt.
  ASSERT_TRUE(write_window_geometry(file, g));
  EXPECT_EQ(read_window_geometry(file), g);
  for (const char* text : {"", "{", "[]", R"({"x":1,"y":2,"width":0,"height":5})", R"({"x":"1","y":2,"width":3,"height":5})"}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read.
    std::ofstream(file) << text;
    EXPECT_EQ(read_window_geometry(file), std::nullopt) << text;
  }
}
