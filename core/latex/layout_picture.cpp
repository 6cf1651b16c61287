/*
 * Draws a small SVG of a model's first page from plain text searches, without running LaTeX. The
 * model is split at its \begin{document}: the part before gives the sheet size and colour
 * definitions, the part after gives the page colour, the slots and the columns. Those counts and a
 * single scale factor then fix each rectangle's place, and the rectangles are appended back to
 * front because SVG paints in document order. Text that cannot be read falls back to A4, white or
 * grey rather than failing.
 */
#include "core/latex/layout_picture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "core/latex/model_builder.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {
namespace {

// The svg tag, its viewBox and the backdrop spell 320 and 240 as literals, so they must change
// together with these two.
constexpr double kWidth = 320, kHeight = 240;
constexpr std::string_view kBackdrop = "#e9e7f0";
constexpr std::string_view kUnknownColour = "#808080";
constexpr std::string_view kTimerColour = "#f25c26";  // orange!85!red

// A length in tenths of a pixel, written the same way on every machine.
std::string num(double v) {
  // std::to_chars ignores the locale, so the decimal sign stays a point as SVG requires. 12.34
  // gives "12.3" and 12.0 gives "12"; -0.04 rounds to negative zero, which is written as "0".
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 10) / 10, std::chars_format::fixed, 1);
  std::string s(buf, r.ptr);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s == "-0" ? "0" : s;
}

// Parsing stops at the first character that is not part of the number, so "paperheight=10.125cm"
// gives 10.125 and the unit is not checked. Zero and negative values count as missing, which keeps
// sheet_size from returning a size that the scale would divide by.
std::optional<double> number_after(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = util::trim_ws(text.substr(at + key.size()));
  double v = 0;
  auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  if (r.ec != std::errc() || v <= 0) return std::nullopt;
  return v;
}

// The brace group's contents after `open` (which ends with "{"), or nothing.
std::optional<std::string_view> group_after(std::string_view text, std::size_t open) {
  const auto close = text.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open, close - open);
}

// Width and height of the sheet in cm.
std::pair<double, double> sheet_size(std::string_view preamble) {
  // The search runs from the end because build_model_document_for_slots appends the layout's
  // \geometry after the base preamble, which may hold one of its own. One missing dimension
  // discards the other too, so a sheet never mixes a stated width with the A4 height.
  constexpr std::string_view kGeometry = "\\geometry{";
  const auto at = preamble.rfind(kGeometry);
  const std::pair<double, double> a4{21.0, 29.7};
  if (at == std::string_view::npos) return a4;
  const auto g = group_after(preamble, at + kGeometry.size());
  if (!g || g->find("a4paper") != std::string_view::npos) return a4;
  const auto w = number_after(*g, "paperwidth=");
  const auto h = number_after(*g, "paperheight=");
  return w && h ? std::pair{*w, *h} : a4;
}

// Values outside 0 to 255 are clamped so that both digits stay inside the table; 242 gives 15 and
// 2, hence "f2".
std::string hex2(int v) {
  constexpr char kDigits[] = "0123456789abcdef";
  v = std::clamp(v, 0, 255);
  return {kDigits[v / 16], kDigits[v % 16]};
}

// The colour `name` as "#rrggbb" from a "\definecolor{name}{model}{value}" (or \providecolor) of `text`.
std::optional<std::string> defined_colour(std::string_view text, std::string_view name) {
  // \definecolor is searched through the whole text before \providecolor, wherever the two stand.
  // An unclosed group or another colour model moves on to the next command.
  for (std::string_view command : {"\\definecolor{", "\\providecolor{"}) {
    const std::string head = std::string(command) + std::string(name) + "}{";
    const auto at = text.find(head);
    if (at == std::string_view::npos) continue;
    const auto model = group_after(text, at + head.size());
    if (!model) continue;
    // The 2 steps over the "}{" between the model's group and the value's group.
    const auto value = group_after(text, at + head.size() + model->size() + 2);
    if (!value) continue;
    if (*model == "HTML" && value->size() == 6) {
      std::string out = "#";
      for (char c : *value) out += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
      return out;
    }
    // Spaces around the components are accepted: "242, 92, 38" gives "#f25c26". A component that
    // is not a number ends the whole lookup with nothing.
    if (*model == "RGB") {
      std::string out = "#";
      std::string_view rest = *value;
      for (int i = 0; i < 3; ++i) {
        rest = util::trim_ws(rest);
        int v = 0;
        auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (r.ec != std::errc()) return std::nullopt;
        out += hex2(v);
        rest = rest.substr(static_cast<std::size_t>(r.ptr - rest.data()));
        if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
      }
      return out;
    }
  }
  return std::nullopt;
}

// The preamble comes before the package text, so a model's own definition of a colour wins over
// the package's.
std::string colour(std::string_view name, std::string_view preamble, std::string_view colours) {
  if (name == "white") return "#ffffff";
  if (name == "black") return "#000000";
  if (auto c = defined_colour(preamble, name)) return *c;
  if (auto c = defined_colour(colours, name)) return *c;
  return std::string(kUnknownColour);
}

// The first page of the body: up to the first "\newpage", or to the second timed slide.
std::string_view first_page(std::string_view body) {
  std::size_t end = body.find("\\newpage");
  const auto slide = body.find("\\ZRslide");
  // With fewer than two slides the second search gives npos, which leaves `end` as it was; npos in
  // both cases keeps the whole body.
  if (slide != std::string_view::npos) end = std::min(end, body.find("\\ZRslide", slide + 1));
  return body.substr(0, end);
}

// Slots are counted by distinct marker text, so a question repeated on the page draws one box. A
// marker without digits is not a slot.
std::size_t question_slots(std::string_view page) {
  constexpr std::string_view kMarker = "%question";
  std::set<std::string> seen;
  for (auto at = page.find(kMarker); at != std::string_view::npos; at = page.find(kMarker, at + 1)) {
    std::size_t end = at + kMarker.size();
    while (end < page.size() && page[end] >= '0' && page[end] <= '9') ++end;
    if (end > at + kMarker.size()) seen.emplace(page.substr(at, end - at));
  }
  return seen.size();
}

}  // namespace

std::string model_picture_svg(std::string_view model, bool timer, std::string_view colours) {
  // `head` is a view into the string held by `preamble`, which must therefore live until the end
  // of the function. Without a \begin{document} the head is empty and the whole model is read as
  // the body.
  const auto preamble = extract_preamble(model);
  const std::string_view head = preamble ? std::string_view(*preamble) : std::string_view();
  std::string_view body = model.substr(head.size());
  const auto [cm_w, cm_h] = sheet_size(head);
  std::string page_colour = "#ffffff";
  constexpr std::string_view kPageColour = "\\pagecolor{";
  if (const auto at = body.find(kPageColour); at != std::string_view::npos)
    if (const auto name = group_after(body, at + kPageColour.size())) page_colour = colour(*name, head, colours);
  const std::string title_colour = colour("customBackground", head, colours);
  const std::string_view page = first_page(body);
  // At least one box is drawn even for a page without slots, which also keeps `rows` from being
  // zero in the division below.
  const std::size_t questions = std::max<std::size_t>(question_slots(page), 1);
  const bool two = page.find("{multicols}{2}") != std::string_view::npos ||
                   page.find("{MultiColonnes}{2}") != std::string_view::npos;
  const std::size_t cols = two && questions > 1 ? 2 : 1;
  // Rounds up: 5 questions in 2 columns need (5 + 1) / 2 = 3 rows.
  const std::size_t rows = (questions + cols - 1) / cols;

  // The sheet, as large as the picture allows with its proportions.
  const double scale = std::min((kWidth - 24) / cm_w, (kHeight - 24) / cm_h);
  // The 24 leaves 12 pixels on each side of the tighter direction. An 18 x 10.125 cm slide scales
  // by min(296/18, 216/10.125) = 16.44 to 296 x 166.5 pixels, while A4 is limited by its height to
  // about 152.7 x 216.
  const double w = cm_w * scale, h = cm_h * scale;
  const double x0 = (kWidth - w) / 2, y0 = (kHeight - h) / 2;
  const double pad = std::max(4.0, std::min(w, h) * 0.06), gap = std::max(3.0, pad / 2);
  const double timer_h = timer ? std::max(4.0, h * 0.05) : 0;
  // The countdown bar and one gap are taken off the height first, so the last row of boxes ends
  // above the bar.
  const double area_w = w - 2 * pad, area_h = h - 2 * pad - (timer ? timer_h + gap : 0);
  const double box_w = (area_w - gap * static_cast<double>(cols - 1)) / static_cast<double>(cols);
  const double box_h = (area_h - gap * static_cast<double>(rows - 1)) / static_cast<double>(rows);
  const double bar_h = std::min(10.0, box_h * 0.3);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"240\" viewBox=\"0 0 320 240\">\n";
  svg += "<rect width=\"320\" height=\"240\" fill=\"" + std::string(kBackdrop) + "\"/>\n";
  svg += "<rect x=\"" + num(x0 + 2) + "\" y=\"" + num(y0 + 3) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
         "\" fill=\"#000000\" fill-opacity=\"0.18\"/>\n";
  svg += "<rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" fill=\"" +
         page_colour + "\"/>\n";
  // Boxes fill row by row: with two columns, i = 3 lands in column 1 of row 1.
  for (std::size_t i = 0; i < questions; ++i) {
    const double x = x0 + pad + static_cast<double>(i % cols) * (box_w + gap);
    const double y = y0 + pad + static_cast<double>(i / cols) * (box_h + gap);
    svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(box_w) + "\" height=\"" + num(box_h) +
           "\" rx=\"2\" fill=\"#ffffff\" stroke=\"" + title_colour + "\"/>\n";
    svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(box_w) + "\" height=\"" + num(bar_h) +
           "\" rx=\"2\" fill=\"" + title_colour + "\"/>\n";
  }
  if (timer) {
    // The bar sits on the bottom padding: a pale track of full width first, then the coloured part
    // over 70% of it.
    const double y = y0 + h - pad - timer_h;
    svg += "<rect x=\"" + num(x0 + pad) + "\" y=\"" + num(y) + "\" width=\"" + num(area_w) + "\" height=\"" + num(timer_h) +
           "\" fill=\"#ffffff\" fill-opacity=\"0.15\"/>\n";
    svg += "<rect x=\"" + num(x0 + pad) + "\" y=\"" + num(y) + "\" width=\"" + num(area_w * 0.7) + "\" height=\"" +
           num(timer_h) + "\" fill=\"" + std::string(kTimerColour) + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace vz::latex
