// Readable forms of names that are not UTF-8, and the way back to the name on disk.
#include "core/util/raw_names.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/util/utf8.hpp"

namespace vz::util {

namespace fs = std::filesystem;

namespace {

// Windows-1252 for the bytes 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr char32_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// A byte without an entry in the table stands for the code point of its own number: 0x80 gives
// U+20AC, 0xE8 gives U+00E8, and the undefined 0x81 stays U+0081.
char32_t windows_1252(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
  return b;
}

// Length of the valid UTF-8 sequence starting at `i`, 0 when the byte there starts none.
std::size_t sequence_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  // The lead byte announces the length. Continuation bytes, 0xC0, 0xC1 and those above 0xF4 can
  // start no sequence and give 0.
  std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  return is_valid_utf8(s.substr(i, n)) ? n : 0;
}

// lstat looks at the entry itself, so a dangling link counts as existing. A failure of another
// kind, such as a refused folder, reads as absent.
bool exists_no_follow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string readable_name(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  // After an invalid byte the scan resumes at the very next one: in "Th\xe8me", 0xE8 announces
  // three bytes but 'm' continues nothing, so it alone becomes "è" and "me" is kept.
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t n = sequence_at(bytes, i); n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      append_utf8(out, windows_1252(static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return out;
}

bool has_non_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

fs::path on_disk_path(const fs::path& shown) {
  if (!has_non_ascii(shown.native()) || exists_no_follow(shown)) return shown;
  fs::path out;
  bool matched = true;
  for (const auto& part : shown) {
    fs::path next = out / part;
    // Once a name has found no match, the remaining ones are appended as given without looking at
    // the disk. An ASCII name is its own readable form, so searching for it would be pointless.
    if (!matched || exists_no_follow(next) || !has_non_ascii(part.native())) {
      out = std::move(next);
      continue;
    }
    std::error_code ec;
    // A relative path starts with `out` empty, which can't be listed, hence ".". A folder that
    // can't be listed sets `ec` and ends up as no match.
    fs::directory_iterator it(out.empty() ? fs::path(".") : out, ec), end;
    bool found = false;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().native();
      // The first match wins, in the folder's own order, and two raw names can share one form:
      // "\xe8\xc3\xa8" and "\xc3\xa8\xe8" both read "èè".
      if (!is_valid_utf8(name) && readable_name(name) == part.native()) {
        out /= it->path().filename();
        found = true;
        break;
      }
    }
    if (!found) {
      matched = false;
      out = std::move(next);
    }
  }
  return out;
}

// Unlike readable_name, this keeps no valid sequence: UTF-8 "è" (0xC3 0xA8) would come out as
// "Ã¨", so the caller must first know the text isn't UTF-8.
std::string text_from_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) append_utf8(out, windows_1252(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace vz::util
