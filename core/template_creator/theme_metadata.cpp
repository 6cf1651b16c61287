// Theme metadata: reading the theme section, the displayed theme, writing it back, JSON forms.
#include "core/template_creator/theme_metadata.hpp"

#include <limits>
#include <locale>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "core/json/record.hpp"
#include "core/template_creator/text.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/utf8.hpp"

namespace vz::template_creator {

namespace fs = std::filesystem;

namespace {

// A text counts as TOML metadata only if it holds one of these keys; their order here is also the
// order serialize_theme_metadata writes them in.
constexpr std::string_view kKnown[] = {"categorie", "theme_court", "theme", "programme"};

bool is_known(std::string_view k) {
  for (auto n : kKnown)
    if (n == k) return true;
  return false;
}

// Gives a reference for reading or writing. Any key not compared here falls to programme, so
// callers must pass one of kKnown.
std::optional<std::string>& field(ThemeMetadata& m, std::string_view k) {
  if (k == "categorie") return m.categorie;
  if (k == "theme_court") return m.theme_court;
  if (k == "theme") return m.theme;
  return m.programme;
}

// Turns the parser's exception into nullopt, which lets callers fall back to taking the text as a
// plain theme.
std::optional<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The category named after the folder of the hint, if any.
std::optional<std::string> category_from_hint(const fs::path& hint) {
  // Endings such as "/" and "/." are removed first, because a path ending in "/" has an empty
  // filename: "/t/suites/" must give "suites".
  std::string s = hint.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  while (s.size() > 2 && s.ends_with("/.")) s.resize(s.size() - 2);
  fs::path p(s);
  // A last part with an extension is taken as the template file and its folder is used:
  // "/t/suites/a.sty" gives "suites". A bare "a.sty" has no folder, so no category.
  if (p.has_filename() && !p.extension().empty() && p.filename() != "..") {
    if (!p.has_parent_path()) return std::nullopt;
    p = p.parent_path();
  }
  // A folder named on Windows ("Th\xe8me") gives its readable name.
  std::string name = util::readable_name(p.filename().native());
  if (name.empty() || name == ".." || name == ".") return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // Cuts the name at each separator and joins the pieces with single spaces: "suites__et-limites"
  // gives "Suites Et Limites". Empty pieces are skipped, so a name made only of separators gives
  // no category.
  while (start <= name.size()) {
    auto cut = name.find_first_of("_- ", start);
    std::string_view piece = std::string_view(name).substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (!piece.empty()) {
      if (!out.empty()) out += ' ';
      out += capitalize_first(piece);
    }
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string node_toml_text(const toml::table& one) {
  std::ostringstream os;
  // A new stream takes the global locale, which could bring in digit grouping or a decimal comma;
  // the classic one rules that out.
  os.imbue(std::locale::classic());
  os << toml::toml_formatter{one};
  return os.str();
}

// Recurses through arrays and tables. JSON has no date type, so dates and times become strings,
// and theme_metadata_from_json reads them back as strings.
nlohmann::ordered_json to_json(const toml::node& n) {
  if (auto s = n.as_string()) return s->get();
  if (auto i = n.as_integer()) return i->get();
  if (auto f = n.as_floating_point()) return f->get();
  if (auto b = n.as_boolean()) return b->get();
  if (auto a = n.as_array()) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& e : *a) out.push_back(to_json(e));
    return out;
  }
  if (auto t = n.as_table()) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [k, v] : *t) out[std::string(k.str())] = to_json(v);
    return out;
  }
  // Dates and times: their TOML text.
  std::ostringstream os;
  os.imbue(std::locale::classic());
  if (auto d = n.as_date()) os << *d;
  else if (auto t = n.as_time()) os << *t;
  else if (auto dt = n.as_date_time()) os << *dt;
  return os.str();
}

// Where a converted value goes: appended to an array, or put under a key of a table.
struct Sink {
  // One of the two pointers is set by the caller; the key matters only for a table, and is a view
  // that must stay valid until put is called.
  toml::array* array = nullptr;
  toml::table* table = nullptr;
  std::string_view key;
  template <class T>
  void put(T&& x) const {
    if (array) array->push_back(std::forward<T>(x));
    else table->insert_or_assign(key, std::forward<T>(x));
  }
};

// Converts depth first: an array or table is built locally and handed to its sink only once its
// children have all succeeded. The first error stops the walk and is passed up unchanged.
std::expected<void, std::string> insert_toml(const json::Node& in, const Sink& out) {
  const auto& v = in.value();
  if (v.is_string()) out.put(v.get<std::string>());
  else if (v.is_boolean()) out.put(v.get<bool>());
  else if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // TOML integers are signed 64-bit, so 9223372036854775808 and above are refused rather than
    // wrapped. The unsigned test has to come before is_number_integer, which is also true for
    // unsigned values.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(in.error("u64 value was too large"));
    out.put(static_cast<std::int64_t>(u));
  } else if (v.is_number_integer()) out.put(v.get<std::int64_t>());
  else if (v.is_number_float()) out.put(v.get<double>());
  else if (v.is_array()) {
    toml::array arr;
    for (const auto& e : v)
      if (auto r = insert_toml(in.child(e), Sink{&arr, nullptr, {}}); !r) return r;
    out.put(std::move(arr));
  } else if (v.is_object()) {
    toml::table tbl;
    for (const auto& [k, e] : v.items())
      if (auto r = insert_toml(in.child(e), Sink{nullptr, &tbl, k}); !r) return r;
    out.put(std::move(tbl));
  } else {
    // A JSON null ends up here, as TOML has no null.
    return std::unexpected(in.invalid_type("any valid TOML value"));
  }
  return {};
}

}  // namespace

// Uppercases the first character through ICU and copies the rest as it is: "éTUDE" gives "ÉTUDE".
// The result can be longer than the input, as "ß" becomes "SS".
std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  // A UTF-8 character takes at most four bytes, so this slice holds the first one whole; a second
  // one cut short does no harm, since only the front is used.
  auto cps = util::decode_utf8(text.substr(0, std::min<std::size_t>(4, text.size())));
  char32_t first = cps.empty() ? 0xFFFD : cps.front();
  std::string first_utf8;
  util::append_utf8(first_utf8, first);
  std::size_t first_len = std::min(first_utf8.size(), text.size());
  if (std::string_view(text).substr(0, first_len) != first_utf8) first_len = 1;  // invalid byte: kept as it is
  UChar src[2];
  int32_t src_len = 0;
  UBool err_flag = false;
  // ICU works in UTF-16, where a character above U+FFFF takes two units, hence the size of src.
  U16_APPEND(src, src_len, 2, static_cast<UChar32>(first), err_flag);
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToUpper(dst, 8, src, src_len, "", &status);
  std::string out;
  // An invalid lead byte was decoded as U+FFFD; copying the source byte keeps that replacement
  // character out of the result.
  if (U_FAILURE(status) || err_flag || (first_len == 1 && static_cast<unsigned char>(text[0]) >= 0x80)) {
    out = std::string(text.substr(0, first_len));
  } else {
    for (int32_t i = 0; i < n;) {
      UChar32 c;
      U16_NEXT(dst, i, n, c);
      util::append_utf8(out, static_cast<char32_t>(c));
    }
  }
  out += text.substr(first_len);
  return out;
}

std::string toml_string(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    // With a signed char, the bytes of accented letters would be negative, pass the test for
    // control characters below and index hex out of range.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) (out += "\\u00") += hex[c >> 4], out += hex[c & 0xF];
        else out += ch;
    }
  }
  out += '"';
  return out;
}

// Text that does not parse, or parses without a known key, becomes the theme as a whole: both
// "Suites" and "niveau = 2" do. Otherwise known keys fill their fields and the others are kept in
// extra with their TOML type.
ThemeMetadata read_theme_metadata(std::string_view raw, const std::optional<fs::path>& folder_hint) {
  ThemeMetadata m;
  std::string_view t = trim(raw);
  if (!t.empty()) {
    auto tbl = parse_toml(t);
    bool has_known = false;
    if (tbl)
      for (auto k : kKnown) has_known = has_known || tbl->contains(k);
    if (has_known) {
      for (const auto& [k, v] : *tbl) {
        std::string_view key = k.str();
        if (is_known(key)) {
          if (auto s = v.as_string()) field(m, key) = s->get();
        } else {
          m.extra.insert_or_assign(k, v);
        }
      }
    } else {
      m.theme = std::string(t);
    }
  }
  // The short theme defaults to the full one; serialize_theme_metadata treats the two being equal
  // as nothing to write. The folder only fills in a category that the text did not give.
  if (!m.theme_court && m.theme) m.theme_court = m.theme;
  if (folder_hint && !m.categorie) m.categorie = category_from_hint(*folder_hint);
  return m;
}

// Falls back from the theme to the short theme, then to the category, which may come from the
// template's folder; empty when none is known.
std::string display_theme(std::string_view raw, const fs::path& template_path) {
  ThemeMetadata m = read_theme_metadata(raw, template_path);
  if (m.theme) return *m.theme;
  if (m.theme_court) return *m.theme_court;
  if (m.categorie) return *m.categorie;
  return {};
}

std::string theme_name(std::string_view stored) {
  // A plain theme holds no "=": it is kept byte for byte, without a TOML parse.
  if (stored.find('=') == std::string_view::npos) return std::string(stored);
  auto tbl = parse_toml(trim(stored));
  if (!tbl) return std::string(stored);
  // Empty strings are passed over, so theme = "" with a short theme gives the short one. If no key
  // yields a name, the stored text is returned.
  for (auto key : {"theme", "theme_court", "categorie"})
    if (auto v = tbl->get(key); v && v->as_string() && !v->as_string()->get().empty()) return v->as_string()->get();
  return std::string(stored);
}

ThemeMetadata parse_theme_metadata(std::string_view raw, const std::optional<std::string>& folder_hint) {
  std::optional<fs::path> hint;
  // A blank hint counts as no hint.
  if (folder_hint && !util::is_blank(*folder_hint)) hint = fs::path(*folder_hint);
  return read_theme_metadata(raw, hint);
}

// Goes back to plain text when the theme is all there is to keep: theme and short theme both
// "Suites" give just Suites. A category, even one taken from the folder, leads to the key form,
// one "key = value" line per known field that is set.
std::string serialize_theme_metadata(const ThemeMetadata& m) {
  if (m.theme && !m.categorie && !m.programme && m.extra.empty() && (!m.theme_court || *m.theme_court == *m.theme))
    return *m.theme;
  std::string out;
  for (auto k : kKnown) {
    const auto& v = field(const_cast<ThemeMetadata&>(m), k);
    if (v) ((out += k) += " = ") += toml_string(*v), out += '\n';
  }
  for (const auto& [k, v] : m.extra) {
    toml::table one;
    // Wrapping the entry in a table of its own makes the formatter write the key along with the
    // value.
    one.insert_or_assign(k, v);
    std::string text = node_toml_text(one);
    std::string_view trimmed = util::trim_ws_end(text);
    if (trimmed.empty()) continue;
    (out += trimmed) += '\n';
  }
  return std::string(util::trim_ws_end(out));
}

// Extra keys sit at the same level as the known ones, and unset fields have no key at all. The
// short theme is named themeCourt here but theme_court in TOML.
nlohmann::ordered_json theme_metadata_to_json(const ThemeMetadata& m) {
  auto out = nlohmann::ordered_json::object();
  if (m.categorie) out["categorie"] = *m.categorie;
  if (m.theme_court) out["themeCourt"] = *m.theme_court;
  if (m.theme) out["theme"] = *m.theme;
  if (m.programme) out["programme"] = *m.programme;
  for (const auto& [k, v] : m.extra) out[std::string(k.str())] = to_json(v);
  return out;
}

std::expected<ThemeMetadata, std::string> theme_metadata_from_json(const nlohmann::ordered_json& value) {
  json::Node in(value);
  if (!value.is_object()) return std::unexpected(in.invalid_type("struct ThemeMetadata"));
  ThemeMetadata m;
  for (const auto& [k, v] : value.items()) {
    json::Node child = in.child(v);
    // Points at the field to fill, or is null for an extra key. For a known field a JSON null
    // means unset, whereas a null under an extra key is an error from insert_toml.
    std::optional<std::string>* known = k == "categorie"    ? &m.categorie
                                        : k == "themeCourt" ? &m.theme_court
                                        : k == "theme"      ? &m.theme
                                        : k == "programme"  ? &m.programme
                                                            : nullptr;
    if (known) {
      if (v.is_null()) known->reset();
      else if (v.is_string()) *known = v.get<std::string>();
      else return std::unexpected(child.invalid_type("a string"));
      continue;
    }
    if (auto r = insert_toml(child, Sink{nullptr, &m.extra, k}); !r) return std::unexpected(r.error());
  }
  return m;
}

}  // namespace vz::template_creator
