// Time texts, UTF-8 helpers, UUIDs and random sources.
#include <gtest/gtest.h>

#include <set>

#include "core/util/random.hpp"
#include "core/util/time.hpp"
#include "core/util/utf8.hpp"
#include "core/util/uuid.hpp"
#include "re2/re2.h"
#include "tests/support/support.hpp"

namespace vz::util {
namespace {

using namespace std::chrono;

// The nanoseconds are added to the seconds, so an instant before 1970 takes a positive fraction:
// at(-1, 500000000) is half a second before the epoch.
SystemTime at(long long secs, long long nanos = 0) { return SystemTime(nanoseconds(secs * 1000000000LL + nanos)); }

// The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 123400000 ns prints as
// .123400. Offsets are in seconds, so -18000 gives -05:00.
TEST(Time, Rfc3339Fractions) {
  struct Case {
    long long ns;
    int off;
    const char* text;
  } cases[] = {
      {0, 7200, "2025-09-15T10:30:00+02:00"},
      {123000000, 7200, "2025-09-15T10:30:00.123+02:00"},
      {123400000, 0, "2025-09-15T08:30:00.123400+00:00"},
      {1000, -18000, "2025-09-15T03:30:00.000001-05:00"},
      {123456789, 19800, "2025-09-15T14:00:00.123456789+05:30"},
  };
  const long long base = 1757925000;  // 2025-09-15T08:30:00Z
  for (const auto& c : cases) EXPECT_EQ(rfc3339_with_offset(at(base, c.ns), c.off), c.text);
  EXPECT_EQ(rfc3339_with_offset(at(-1, 500000000), 0), "1969-12-31T23:59:59.500+00:00");
}

TEST(Time, LocalTimeAndInjectedClock) {
  // Paris has summer and winter offsets, which lets one clock jump check both.
  test::ScopedEnv tz("TZ", "Europe/Paris");
  ::tzset();
  FixedClock fixed(at(1757925000, 5000000));
  {
    ScopedClock use(fixed);
    EXPECT_EQ(rfc3339_local_now(), "2025-09-15T10:30:00.005+02:00");
    EXPECT_EQ(now_millis(), 1757925000005);
    // 120 days after 15 September is 13 January; 08:30 UTC then reads 09:30 instead of 10:30.
    fixed.advance(hours(24 * 120));
    EXPECT_EQ(rfc3339_local_now(), "2026-01-13T09:30:00.005+01:00");
    EXPECT_EQ(local_date(now()).month, 1u);
  }
  EXPECT_GT(now_millis(), 1757925000000);
  // One nanosecond before the epoch rounds down to -1; cutting toward zero would give 0.
  EXPECT_EQ(to_millis(at(-1, 999999999)), -1);
}

TEST(Utf8, LossyTrimAndPrefix) {
  // The literals are split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");  // one maximal truncated sequence
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate bytes
  EXPECT_TRUE(is_valid_utf8("é€😀"));
  // An overlong form of '/', which UTF-8 forbids.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_EQ(trim_ws("\u00A0\u3000 \t\n x y \u2029\u0085"), "x y");
  EXPECT_EQ(trim_ws("\u200B x"), "\u200B x");  // zero-width space is not White_Space
  EXPECT_TRUE(is_blank(" \u00A0\r\n"));
  EXPECT_FALSE(is_blank(" . "));
  // Counts code points, not bytes: these three take 2 + 1 + 4 = 7 bytes.
  EXPECT_EQ(first_chars("éa😀bc", 3), "éa😀");
  EXPECT_EQ(first_chars("ab", 10), "ab");
  EXPECT_EQ(count_chars("éa😀"), 3u);
  EXPECT_EQ(encode_utf8(U"é😀"), "é😀");
  EXPECT_EQ(decode_utf8("a\xFFé"), (std::vector<char32_t>{U'a', 0xFFFD, U'é'}));
}

TEST(Uuid, Version4Forms) {
  RE2 hyph("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // The same layout without hyphens: 12 + 1 + 3 + 1 + 15 = 32 digits, the 4 being the version and
  // [89ab] the variant.
  RE2 simple("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto u = uuid_v4();
    EXPECT_TRUE(RE2::FullMatch(u, hyph)) << u;
    EXPECT_TRUE(RE2::FullMatch(uuid_v4_simple(), simple));
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
  UuidBytes b{};
  // Multiplying by 17 repeats the digit, so byte 1 is 0x11 and byte 15 is 0xff, and a misplaced
  // byte shows in the text.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(uuid_hyphenated(b), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(uuid_simple(b), "00112233445566778899aabbccddeeff");
}

TEST(Random, SeededIsReproducibleAndInRange) {
  SeededRandom a(42), b(42), c(43);
  std::vector<std::uint64_t> va, vb, vc;
  for (int i = 0; i < 8; ++i) {
    va.push_back(a.next_u64());
    vb.push_back(b.next_u64());
    vc.push_back(c.next_u64());
  }
  EXPECT_EQ(va, vb);
  EXPECT_NE(va, vc);
  std::vector<int> hits(6);
  for (int i = 0; i < 6000; ++i) {
    auto v = a.below(6);
    ASSERT_LT(v, 6u);
    ++hits[v];
    auto r = a.range(-3, 3);
    ASSERT_TRUE(r >= -3 && r <= 3);
    double u = a.unit();
    ASSERT_TRUE(u >= 0 && u < 1);
  }
  // An even spread gives about 1000 hits per value; 800 leaves wide room, and the fixed seed keeps
  // the counts the same from run to run.
  for (int h : hits) EXPECT_GT(h, 800);
  std::vector<int> deck{1, 2, 3, 4, 5};
  a.shuffle(deck);
  // Sorting first checks that the shuffle neither lost nor doubled a card, without fixing the
  // order it produced.
  std::sort(deck.begin(), deck.end());
  EXPECT_EQ(deck, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_NE(thread_random().next_u64(), thread_random().next_u64());
  // The argument counts bytes, each written as two hex digits.
  EXPECT_EQ(random_hex(8).size(), 16u);
}

}  // namespace
}  // namespace vz::util
