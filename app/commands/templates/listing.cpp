// Listing, searching and colouring the templates of one or several folders.
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "core/evaluation/palette.hpp"
#include "core/json/fields.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/utf8.hpp"

namespace vz::templates {

namespace tc = vz::template_creator;

namespace detail {

// The root locale keeps the mapping independent of the machine's language: under Turkish rules "I"
// would become a dotless i, and searches would differ from one host to another. Bytes that are not
// valid UTF-8 become replacement characters.
std::string lower(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace detail

namespace {

using detail::lower;

// Splits on both separators and keeps empty parts: "a//b" gives "a", "" and "b". The last part is
// pushed after the loop, so even an empty path yields one piece, and set_category can read p[0]
// without a check.
std::vector<std::string> pieces(std::string_view rel) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : rel) {
    if (c == '/' || c == '\\') {
      out.push_back(std::move(cur));
      // A moved-from string has unspecified contents, so it is cleared before the next piece is
      // built in it.
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(std::move(cur));
  return out;
}

// The category comes from the depth of the relative path. "calcul/a.sty" and "6eme/calcul/a.sty"
// both give "calcul"; "bank/6eme/calcul/a.sty" gives category "calcul" and compartment "6eme".
// Deeper paths still use the second and third parts, and a file directly in the root has its own
// name as category.
void set_category(TemplateEntry& e) {
  auto p = pieces(e.relative_path);
  if (p.size() <= 2) {
    e.category = p[0];
  } else if (p.size() == 3) {
    e.category = p[1];
  } else {
    e.category = p[2];
    e.compartment = p[1];
  }
}

// A template that cannot be parsed still gets an entry, carrying the reason in error, so that it
// stays visible in the list.
TemplateEntry make_entry(const fs::path& file, const fs::path& root) {
  TemplateEntry e;
  e.name = detail::file_name_text(file);
  // The relative path is computed from the names alone, without resolving links, so it shows the
  // way the scan reached the file. It must be set before set_category, which reads it.
  e.relative_path = util::readable_name(file.lexically_relative(root).native());
  set_category(e);
  e.path = util::path_display(file);
  auto t = tc::read_sty_template(file);
  if (t) {
    e.theme = tc::display_theme(t->theme, file);
    e.version_count = t->version_count;
    e.variable_count = t->variables.size() + t->arithmetic_numbers.size();
    e.has_header = t->header.has_value();
  } else {
    util::logger(detail::kListingTarget)->warn("Erreur parsing {}: {}", e.name, t.error().text());
    // This text stands in the theme field like a real theme, so list_themes counts all unreadable
    // templates together under it.
    e.theme = "Erreur de parsing";
    e.error = t.error().reason();
  }
  return e;
}

// Walks the tree depth first and appends to out. A folder that cannot be read ends its own walk
// without an error, and what was already found stays. Directory order is unspecified, so callers
// sort the result.
void scan(const fs::path& folder, const fs::path& root, std::vector<TemplateEntry>& out, std::set<fs::path>& visited) {
  std::error_code ec;
  // Each real folder once: a link leading back into the tree does not loop.
  auto real = fs::canonical(folder, ec);
  if (ec || !visited.insert(real).second) return;
  // The walk uses the folder as named, not its real path: entries must stay under root for their
  // relative paths to make sense.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const auto& entry = *it;
    std::error_code e2;
    // This test follows links, so linked folders are entered too. A folder named "x.sty" is
    // walked, not listed as a template, and the extension match is case-sensitive.
    if (entry.is_directory(e2)) {
      scan(entry.path(), root, out, visited);
    } else if (!e2 && entry.path().extension() == ".sty") {
      out.push_back(make_entry(entry.path(), root));
    }
  }
}

// Compares bytes, so capitals come before small letters. Templates from different folders may
// share a relative path; the stable sort then keeps them in the order the folders were given.
void sort_by_relative_path(std::vector<TemplateEntry>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const TemplateEntry& a, const TemplateEntry& b) { return a.relative_path < b.relative_path; });
}

void add_colors(std::vector<TemplateEntry>& v) {
  for (auto& e : v) e.color = theme_color(e.theme);
}

// Status follows links, so a link to a folder is accepted. A status that cannot be read is
// reported as a missing folder.
std::expected<fs::path, std::string> checked_folder(std::string_view folder) {
  auto dir = util::validate_path_string(folder);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  auto st = fs::status(*dir, ec);
  if (ec || st.type() == fs::file_type::not_found) return std::unexpected("Le dossier n'existe pas: " + std::string(folder));
  if (st.type() != fs::file_type::directory)
    return std::unexpected("Le chemin n'est pas un dossier: " + std::string(folder));
  return *dir;
}

// The entries of every usable folder, without the templates already reached through an earlier one.
std::vector<TemplateEntry> gather(const std::vector<std::string>& folders) {
  std::vector<TemplateEntry> kept;
  std::set<std::string> seen;
  auto log = util::logger(detail::kListingTarget);
  for (const auto& f : folders) {
    auto dir = util::validate_path_string(f);
    if (!dir) {
      log->warn("Dossier invalide ignore '{}': {}", f, dir.error());
      continue;
    }
    std::error_code ec;
    if (!fs::is_directory(*dir, ec)) {
      log->warn("Dossier inexistant ou invalide ignore: {}", f);
      continue;
    }
    std::vector<TemplateEntry> found;
    // Each folder is its own root, so relative paths and categories start from the folder that was
    // given, not from a common parent.
    scan_template_folder(*dir, *dir, found);
    for (auto& e : found) {
      std::error_code e2;
      auto canon = fs::canonical(util::on_disk_path(fs::path(e.path)), e2);
      // A file whose real path cannot be resolved is keyed by its displayed path instead, so it is
      // still kept.
      std::string key = e2 ? e.path : util::path_display(canon);
      // The first folder to reach a file wins. With "inputs" then "inputs/6eme", a template in the
      // second is kept once, as "6eme/a.sty".
      if (seen.insert(key).second) kept.push_back(std::move(e));
    }
  }
  return kept;
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const TemplateEntry& e) {
  return json::write_fields(
      e,
      [](auto& r, auto&& f) {
        VZ_FIELDS(f, r, name, path, relative_path, category, compartment, theme, version_count, variable_count,
                  has_header, error, color);
      },
      json::Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const ThemeCount& t) {
  return json::write_fields(t, [](auto& r, auto&& f) { VZ_FIELDS(f, r, theme, count, color); });
}

// The visited set lives for one call, so overlapping folders scanned by separate calls can give
// the same file twice; gather removes those.
void scan_template_folder(const fs::path& folder, const fs::path& root, std::vector<TemplateEntry>& out) {
  std::set<fs::path> visited;
  scan(folder, root, out, visited);
}

std::expected<std::vector<TemplateEntry>, std::string> list_templates(std::string_view folder) {
  auto dir = checked_folder(folder);
  if (!dir) return std::unexpected(dir.error());
  std::vector<TemplateEntry> out;
  scan_template_folder(*dir, *dir, out);
  sort_by_relative_path(out);
  return out;
}

std::expected<std::vector<TemplateEntry>, std::string> list_templates_with_colors(std::string_view folder) {
  auto list = list_templates(folder);
  if (list) add_colors(*list);
  return list;
}

// Unusable folders are logged and skipped, whereas list_templates fails on its single folder.
std::vector<TemplateEntry> list_templates_multi(const std::vector<std::string>& folders) {
  auto kept = gather(folders);
  sort_by_relative_path(kept);
  add_colors(kept);
  return kept;
}

// A blank query finds nothing rather than everything. Each template is read again here because the
// entries do not hold the statement, details or answer.
std::vector<TemplateEntry> search_templates(const std::vector<std::string>& folders, std::string_view query) {
  if (util::is_blank(query)) return {};
  const std::string needle = lower(query);
  std::vector<TemplateEntry> matches;
  for (auto& e : gather(folders)) {
    auto t = tc::read_sty_template(util::on_disk_path(fs::path(e.path)));
    if (!t) continue;
    // Both sides are lowered but accents still count: "É" matches "é", while "e" does not. The
    // query is not trimmed, so its spaces must match too.
    auto has = [&](std::string_view text) { return lower(text).find(needle) != std::string::npos; };
    bool hit = has(t->theme) || has(t->statement) || has(t->details) || has(t->answer);
    // Variables are searched in their formatted form, and only while nothing else has matched.
    for (std::size_t i = 0; !hit && i < t->variables.size(); ++i) hit = has(tc::format_variable(t->variables[i]));
    if (hit) matches.push_back(std::move(e));
  }
  sort_by_relative_path(matches);
  add_colors(matches);
  return matches;
}

std::expected<std::vector<ThemeCount>, std::string> list_themes(std::string_view folder) {
  auto list = list_templates(folder);
  if (!list) return std::unexpected(list.error());
  // The ordered map returns the themes sorted by name, each one once.
  std::map<std::string, std::uint32_t> counts;
  for (const auto& e : *list) ++counts[e.theme];
  std::vector<ThemeCount> out;
  for (const auto& [theme, n] : counts) out.push_back({theme, n, theme_color(theme)});
  return out;
}

std::string get_templates_folder(const std::optional<std::string>& configured_path) {
  if (configured_path && !util::is_blank(*configured_path)) return util::path_display(fs::path(*configured_path));
  return util::path_display(shared::workspace_root() / "inputs");
}

// The same name gives the same colour on each call. Code points are weighted by position, so "ab"
// and "ba" differ: "ab" sums to 97 + 2 * 98 = 293, giving hue 293, saturation 78 % and lightness
// 53 %, hence "#ce29e4". The unsigned sum wraps on very long names, which is well defined.
std::string theme_color(std::string_view name) {
  std::uint32_t s = 0;
  std::uint32_t k = 1;
  for (char32_t cp : util::decode_utf8(name)) s += k++ * static_cast<std::uint32_t>(cp);
  const float h = static_cast<float>(s % 360);
  // The remainders keep saturation within 65 to 84 % and lightness within 45 to 59 %, so no theme
  // comes out grey, near black or near white.
  const float sat = static_cast<float>(s % 20 + 65) / 100.0f;
  const float l = static_cast<float>(s % 15 + 45) / 100.0f;
  const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * sat;
  const float x = c * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
  const float m = l - c / 2.0f;
  float r = 0, g = 0, b = 0;
  // The hue is at most 359, so the sector runs from 0 to 5 and the default case is sector 5.
  switch (static_cast<int>(h / 60.0f)) {
    case 0: r = c, g = x, b = 0; break;
    case 1: r = x, g = c, b = 0; break;
    case 2: r = 0, g = c, b = x; break;
    case 3: r = 0, g = x, b = c; break;
    case 4: r = x, g = 0, b = c; break;
    default: r = c, g = 0, b = x; break;
  }
  auto channel = [m](float part) {
    float v = (part + m) * 255.0f;
    // Each channel must stay within 0 to 255, since its high four bits index the sixteen hex
    // digits. The conversion then truncates: 206.8 becomes 206, "ce".
    v = std::clamp(v, 0.0f, 255.0f);
    return static_cast<unsigned>(v);
  };
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (unsigned v : {channel(r), channel(g), channel(b)}) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

std::string palette_color(std::string_view name, std::uint64_t index) {
  return evaluation::palette_color(name, index);
}

}  // namespace vz::templates
