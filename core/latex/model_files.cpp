/*
 * Lists the files that a LaTeX source names through its input, package and picture commands, each
 * with the relative paths where it may be found. Comments are stripped first, then one pass over
 * the backslashes collects names and picture folders, and a second pass turns the names into
 * candidate paths. Nothing here touches the disk: the result is text only, in order of first
 * appearance.
 */
#include "core/latex/model_files.hpp"

#include <algorithm>
#include <optional>

namespace vz::latex {
namespace {

// The text without its comments (a '%' not escaped by a backslash, to the line's end).
std::string without_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool comment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested before the skip below, so the newline that ends a comment is kept and the words on
    // either side of it don't join.
    if (c == '\n') comment = false;
    if (comment) continue;
    // One backslash before the percent keeps it as text ("50\%"); two are a line break, so the
    // percent after them opens a comment.
    if (c == '%' && !(i > 0 && text[i - 1] == '\\' && !(i > 1 && text[i - 2] == '\\'))) {
      comment = true;
      continue;
    }
    out += c;
  }
  return out;
}

// The braced argument at `at` (white space and one optional [...] skipped), or none; `at` moves past it.
std::optional<std::string> braced(std::string_view s, std::size_t& at) {
  auto skip_space = [&] {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  };
  skip_space();
  if (at < s.size() && s[at] == '*') ++at;
  skip_space();
  if (at < s.size() && s[at] == '[') {
    // Depth is counted so that a bracket inside the option doesn't end it early; an option never
    // closed runs to the end of the text and gives none below.
    int depth = 0;
    for (; at < s.size(); ++at) {
      if (s[at] == '[') ++depth;
      if (s[at] == ']' && --depth == 0) {
        ++at;
        break;
      }
    }
    skip_space();
  }
  if (at >= s.size() || s[at] != '{') return std::nullopt;
  int depth = 0;
  const std::size_t start = at + 1;
  for (; at < s.size(); ++at) {
    if (s[at] == '{') ++depth;
    // The outer braces are left out but inner ones stay: "{{img/}{fig/}}" gives "{img/}{fig/}",
    // which can be read again by the same function.
    if (s[at] == '}' && --depth == 0) return std::string(s.substr(start, at++ - start));
  }
  return std::nullopt;
}

// Double quotes go along with the white space, so a quoted name gives the bare one.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '"')) s.remove_suffix(1);
  return std::string(s);
}

// A name the folder of the model may hold: relative, without a macro, not climbing out.
bool local_name(std::string_view n) {
  if (n.empty() || n.front() == '/' || n.front() == '~' || n.find('\\') != std::string_view::npos ||
      n.find('#') != std::string_view::npos)
    return false;
  std::size_t from = 0;
  while (from <= n.size()) {
    const std::size_t end = std::min(n.find('/', from), n.size());
    // Whole segments are compared: "a/../b" is refused, while "a..b" passes.
    if (n.substr(from, end - from) == "..") return false;
    from = end + 1;
  }
  return true;
}

// The dot must come after the last slash and have something behind it: "v1.2/fig" and "fig." have
// no extension.
bool has_extension(std::string_view n) {
  const auto slash = n.rfind('/');
  const auto dot = n.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) && dot + 1 < n.size();
}

}  // namespace

std::vector<NamedFile> files_named_by(std::string_view raw) {
  const std::string s = without_comments(raw);
  struct Found {
    NamedFile::Kind kind;
    std::string name;
  };
  std::vector<Found> found;
  // Filled during the scan and read only afterwards, so a folder declared after a picture still
  // applies to it.
  std::vector<std::string> graphics_folders;
  static constexpr std::pair<std::string_view, NamedFile::Kind> kCommands[] = {
      {"\\input", NamedFile::Kind::Input},          {"\\include", NamedFile::Kind::Input},
      {"\\InputIfFileExists", NamedFile::Kind::Input}, {"\\usepackage", NamedFile::Kind::Package},
      {"\\RequirePackage", NamedFile::Kind::Package}, {"\\includegraphics", NamedFile::Kind::Picture}};
  for (std::size_t at = s.find('\\'); at != std::string::npos; at = s.find('\\', at + 1)) {
    std::size_t end = at + 1;
    while (end < s.size() && ((s[end] >= 'a' && s[end] <= 'z') || (s[end] >= 'A' && s[end] <= 'Z'))) ++end;
    // The whole run of letters is the command, so "\includegraphics" is never taken for
    // "\include".
    const std::string_view command = std::string_view(s).substr(at, end - at);
    if (command == "\\graphicspath") {
      std::size_t pos = end;
      if (auto arg = braced(s, pos)) {
        std::size_t inner = 0;
        while (auto folder = braced(*arg, inner)) graphics_folders.push_back(trimmed(*folder));
      }
      continue;
    }
    for (const auto& [name, kind] : kCommands) {
      if (command != name) continue;
      // A copy of the position: the outer scan resumes just after the backslash and also meets
      // commands nested in this argument.
      std::size_t pos = end;
      auto arg = braced(s, pos);
      if (!arg) break;
      if (kind == NamedFile::Kind::Package) {
        std::size_t from = 0;
        // "a,b," gives "a", "b" and an empty name, which is dropped when the candidates are built.
        while (from <= arg->size()) {
          const std::size_t comma = std::min(arg->find(',', from), arg->size());
          found.push_back({kind, trimmed(std::string_view(*arg).substr(from, comma - from))});
          from = comma + 1;
        }
      } else {
        found.push_back({kind, trimmed(*arg)});
      }
      break;
    }
  }
  std::vector<NamedFile> out;
  auto add_candidates = [](NamedFile& f, const std::string& base, bool with_picture_extensions) {
    f.candidates.push_back(base);
    if (with_picture_extensions)
      for (const char* ext : {".png", ".pdf", ".jpg", ".jpeg"}) f.candidates.push_back(base + ext);
  };
  for (const auto& [kind, name] : found) {
    if (name.empty()) continue;
    if (std::any_of(out.begin(), out.end(), [&](const NamedFile& f) { return f.kind == kind && f.name == name; })) continue;
    // A name that isn't local is still reported, with no candidates.
    NamedFile f{kind, name, {}};
    if (local_name(name)) {
      switch (kind) {
        case NamedFile::Kind::Input:
          f.candidates.push_back(name);
          if (!name.ends_with(".tex")) f.candidates.push_back(name + ".tex");
          break;
        case NamedFile::Kind::Package:
          f.candidates.push_back(name + ".sty");
          break;
        case NamedFile::Kind::Picture: {
          // With the folder "img", "fig.png" gives "fig.png" and "img/fig.png"; "fig" gives ten
          // paths, the plain name and four extensions in each place.
          const bool bare = !has_extension(name);
          add_candidates(f, name, bare);
          for (const auto& folder : graphics_folders) {
            if (!local_name(folder)) continue;
            std::string prefix = folder;
            if (!prefix.empty() && prefix.back() != '/') prefix += '/';
            add_candidates(f, prefix + name, bare);
          }
          break;
        }
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace vz::latex
