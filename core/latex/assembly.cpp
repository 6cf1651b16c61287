/*
 * Turns a question set into LaTeX source by plain text substitution: markers in a model or in the
 * built-in text are swapped for fields of the set, one replacement pass after another. Both
 * builders first cut the set with printed_questions, so numbering and lists agree on the last
 * question. Order matters, since text inserted by an early pass is still searched by later ones:
 * icon markers inside a question are resolved that way, and the gcd rewrite runs last. The other
 * functions prepare inputs such as model text, header lines and section styles.
 */
#include "core/latex/assembly.hpp"

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>

#include "core/json/writer.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/source_map.hpp"
#include "core/latex/substitution.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

// The head of the built-in document, up to the first question block.
std::string default_head() {
  // The header marker stands after the package loads, so header lines can use those packages, and
  // before the colours and boxes, whose definitions follow it.
  return
      "\\documentclass[a4paper,12pt]{article}\n"
      // OpenType Latin Modern: the euro sign, "œ" and French quotes print.
      "\\usepackage{fontspec}\n"
      "\\usepackage{amsmath,amssymb}\n"
      "\\usepackage[french]{babel}\n"
      // The macros that statements may use, as in the template preview and every layout.
      "\\usepackage{lumidexZR-enonces}\n"
      "\\usepackage{geometry}\n"
      "\\usepackage{xcolor}\n"
      "\\usepackage{tcolorbox}\n"
      "\n"
      "\\geometry{margin=2cm}\n"
      "\n"
      "%%ZR_HEADERS%%\n"
      "\n"
      "% Couleurs\n"
      "\\definecolor{themecolor}{RGB}{70,130,180}\n"
      "\\definecolor{questionbg}{RGB}{245,245,250}\n"
      "\\definecolor{answerbg}{RGB}{240,255,240}\n"
      "\n"
      "\\tcbuselibrary{skins,breakable}\n"
      "\n"
      "% Style pour les questions\n"
      "\\newtcolorbox{questionbox}[1][]{\n"
      "  colback=questionbg,\n"
      "  colframe=themecolor,\n"
      "  fonttitle=\\bfseries,\n"
      "  title=#1,\n"
      "  breakable\n"
      "}\n"
      "\n"
      "% Style pour les reponses\n"
      "\\newtcolorbox{answerbox}{\n"
      "  colback=answerbg,\n"
      "  colframe=green!50!black,\n"
      "  fonttitle=\\bfseries,\n"
      "  title=Réponse,\n"
      "  breakable\n"
      "}\n"
      "\n"
      "\\title{Vivuzuzuz Adadi - %%CLASSE%% - %%DATE%%}\n"
      "\\author{}\n"
      "\\date{}\n"
      "\n"
      "\\begin{document}\n"
      "\\maketitle\n"
      "\n";
}

// The line of a block that prints the question's details.
std::string details_line(std::string_view n) { return "\n{\\itshape %%DETAILS" + std::string(n) + "%%\\par}"; }

// The built-in document with one question block for each number of `numbers`.
std::string build_default_text(std::span<const std::size_t> numbers) {
  // The numbers are those of the questions in the set, not positions in the document: {1, 3} gives
  // two blocks titled "Question 1" and "Question 3", with placeholders ending in 1 and 3.
  std::string s = default_head();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string n = json::number_text(numbers[i]);
    // The gap goes between blocks only, so a single block has no stray space before it.
    if (i > 0) s += "\n\\vspace{1cm}\n\n";
    s += "\\begin{questionbox}[Question " + n + " - %%THEME" + n + "%%]\n";
    s += "%%ENONCE" + n + "%%\n";
    s += "\\end{questionbox}\n";
    s += "\n";
    s += "\\begin{answerbox}\n";
    s += "%%REPONSE" + n + "%%\n";
    // A group, not \\textit{...}: the details may hold blank lines (paragraphs), which end a
    // command's argument with "Paragraph ended before \\text@command was complete".
    s += details_line(n) + "\n";
    s += "\\end{answerbox}\n";
  }
  s += "\n\\end{document}\n";
  return s;
}

// Counts from 1, as the placeholders do: 3 gives {1, 2, 3}, and 0 gives an empty list.
std::vector<std::size_t> first_numbers(std::size_t count) {
  std::vector<std::size_t> numbers(count);
  for (std::size_t i = 0; i < count; ++i) numbers[i] = i + 1;
  return numbers;
}

// Text written into a comment line: a line end would turn the rest into live LaTeX.
std::string comment_safe(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// None of the four replacements adds a character that a later one looks for, so nothing is escaped
// twice: "50%_a" becomes "50\%\_a". Backslashes, braces and "$" pass through, so LaTeX commands in
// the text stay live.
std::string escape_theme(std::string_view theme) {
  std::string t = replace_all(theme, "&", "\\&");
  t = replace_all(t, "%", "\\%");
  t = replace_all(t, "#", "\\#");
  return replace_all(t, "_", "\\_");
}

// A backslash in a Windows path would start a TeX command, while "/" is accepted as a separator.
std::string forward_slashes(std::string_view s) { return replace_all(s, "\\", "/"); }

}  // namespace

std::string_view default_question_document() {
  // Built on the first call and kept for the rest of the run, which is what keeps the returned
  // view valid.
  static const std::string text = build_default_text(first_numbers(kDefaultDocumentBlocks));
  return text;
}

std::string default_question_document_for(std::size_t question_count) {
  // Zero questions also gives the three-block form; other counts are built afresh and capped at
  // kSlotCount, the range that build_default_question_document fills.
  if (question_count == 0 || question_count == kDefaultDocumentBlocks) return std::string(default_question_document());
  return build_default_text(first_numbers(std::min(question_count, kSlotCount)));
}

// The match is exact and case-sensitive. An unknown name comes back without escaping, so any LaTeX
// in it stays live.
std::string level_label(std::string_view c) {
  if (c == "6eme" || c == "6") return "$\\mathbf{6^{\\text{ème}}}$";
  if (c == "5eme" || c == "5") return "$\\mathbf{5^{\\text{ème}}}$";
  if (c == "4eme" || c == "4") return "$\\mathbf{4^{\\text{ème}}}$";
  if (c == "3eme" || c == "3") return "$\\mathbf{3^{\\text{ème}}}$";
  if (c == "2GT") return "$\\mathbf{2^{\\text{nde}}}$";
  if (c == "1G") return "$\\mathbf{1^{\\text{ère}}}$";
  if (c == "TG") return "$\\mathbf{T^{\\text{Le}}}$";
  return std::string(c);
}

std::string latex_path(std::string_view macro, const std::optional<std::string>& path) {
  if (!path) return {};
  std::string p = forward_slashes(*path);
  // The view points into p, so p has to live until the result is built.
  std::string_view t = util::trim_ws(p);
  if (t.empty()) return {};
  return "\\renewcommand{" + std::string(macro) + "}{" + std::string(t) + "}";
}

// Each pass rewrites the first call left and searches again from the start, so a call nested in an
// argument is reached by a later pass.
std::string rewrite_gcd_calls(std::string_view input) {
  constexpr std::string_view kCall = "\\fpeval{gcd(";
  std::string text(input);
  while (true) {
    std::size_t at = text.find(kCall);
    if (at == std::string::npos) return text;
    std::size_t open = at + kCall.size();  // just after "("
    // Depth starts at 1 for the parenthesis that ends kCall, and only a comma at that depth splits
    // the arguments. In "\fpeval{gcd(gcd(4,6),10)}" the comma between 4 and 6 is met at depth 2
    // and skipped, giving "\gcdcalc{gcd(4,6)}{10}".
    int depth = 1;
    std::optional<std::size_t> comma;
    std::size_t i = open;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) break;
      } else if (c == ',' && depth == 1 && !comma) {
        comma = i;
      }
    }
    // Returning is what ends the loop here: the search restarts from the beginning, so a call left
    // in place would be found again forever. Calls already rewritten stay rewritten.
    if (i >= text.size()) return text;                                  // never closed
    if (!comma || i + 1 >= text.size() || text[i + 1] != '}') return text;  // malformed: stop here
    std::string_view a = util::trim_ws(std::string_view(text).substr(open, *comma - open));
    std::string_view b = util::trim_ws(std::string_view(text).substr(*comma + 1, i - *comma - 1));
    // The views a and b point into text, so the replacement must be a separate string before text
    // is changed. The length i + 2 - at covers the call through its closing ")}".
    std::string repl = "\\gcdcalc{" + std::string(a) + "}{" + std::string(b) + "}";
    text.replace(at, i + 2 - at, repl);
  }
}

// The tag is removed before trimming, so a field that holds nothing but a source tag counts as
// blank.
bool is_blank_field(std::string_view field) { return util::trim_ws(untagged_text(field)).empty(); }

bool is_printed(const models::SingleQuestion& q) {
  return !is_blank_field(q.enonce) || !is_blank_field(q.reponse) || !is_blank_field(q.details);
}

models::QuestionSet printed_questions(const models::QuestionSet& set) {
  models::QuestionSet out = set;
  // Only the tail is cut: with five questions where 2 and 3 alone are printed, kept falls from 5
  // to 3 and the blank question 1 remains.
  std::size_t kept = set.questions.size();
  while (kept > 0 && !is_printed(set.questions[kept - 1])) --kept;
  out.questions.resize(kept);
  return out;
}

std::string build_question_set_document(const models::QuestionSet& all, std::string_view model,
                                        const ImageOptions& images, std::string_view header_lines,
                                        const std::optional<std::string>& section_styles,
                                        std::optional<std::uint32_t> slide_seconds) {
  // Cutting comes before any filling, so the slots, metadata and item lists below all work from
  // the same questions.
  const models::QuestionSet set = printed_questions(all);
  std::string text = slide_seconds ? apply_timer_settings(model, *slide_seconds) : std::string(model);
  // Absent styles are replaced by empty text, which removes the marker from the document.
  text = replace_all(text, "%stylesIci", section_styles ? *section_styles : std::string());
  // A model with the marker chooses where its headers go. Without one they are placed just before
  // \begin{document}, because preamble commands are refused after it.
  if (text.find("%%ZR_HEADERS%%") != std::string::npos) {
    text = replace_all(text, "%%ZR_HEADERS%%", header_lines);
  } else if (!header_lines.empty()) {
    text = replace_all(text, "\\begin{document}", std::string(header_lines) + "\n\\begin{document}");
  }
  // Every slot of the model, also those above 20 that large generated layouts carry.
  text = fill_all_question_slots(text, set.questions);

  std::string folder;
  // Trailing slashes are dropped because \graphicspath needs exactly one, added below: "C:\icons\"
  // becomes "C:/icons" and then "{{C:/icons/}}". A path made only of slashes ends up empty and is
  // handled as no folder.
  if (images.icon_folder) {
    folder = forward_slashes(*images.icon_folder);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
  }
  if (!util::trim_ws(folder).empty()) {
    text = replace_all(text, "%icondirectory",
                       "\\graphicspath{{" + folder + "/}}\n\\renewcommand{\\dbiconpath}{" + folder + "}");
    text = replace_all(text, "%iconpath", folder);
  } else {
    // With no folder both markers are deleted, so \dbiconpath keeps whatever definition the model
    // or its packages give it.
    text = replace_all(text, "%icondirectory", "");
    text = replace_all(text, "%iconpath", "");
  }
  // An absent or blank path yields empty text, so the marker goes and the macro is not redefined.
  text = replace_all(text, "%stickerEclair", latex_path("\\stickerEclair", images.sticker_path));
  text = replace_all(text, "%imageCalculatrice", latex_path("\\imageCalculatrice", images.calculator_path));

  // Each value sits on a "%" line of its own, which is why the fields go through comment_safe
  // first.
  std::string meta = "% Classe: " + comment_safe(set.classe) + "\n% Date: " + comment_safe(set.date);
  for (std::size_t n = 0; n < set.questions.size(); ++n)
    meta += "\n% Theme " + json::number_text(n + 1) + ": " + comment_safe(set.questions[n].theme);
  text = replace_all(text, "%metadata", meta);
  text = replace_all(text, "%niveau%", level_label(set.classe));

  // A blank question before a printed one still gets its \item, so the nth item remains question
  // n.
  std::string items;
  for (std::size_t n = 0; n < set.questions.size(); ++n) {
    if (n) items += "\n        ";
    items += "\\item " + set.questions[n].enonce;
  }
  text = replace_all(text, "%questions", items);
  // The items of this list are the details field, not reponse.
  std::string answers;
  for (std::size_t n = 0; n < set.questions.size(); ++n) {
    if (n) answers += "\n    ";
    answers += "\\item " + set.questions[n].details;
  }
  text = replace_all(text, "%answers", answers);
  // Running last lets it reach calls in the model and in the inserted fields alike.
  return rewrite_gcd_calls(text);
}

std::string shown_session_date(std::string_view date) {
  const auto is_digits = [](std::string_view s, std::size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The length is tested first, so the indexing and substr calls stay in range. Only the shape is
  // checked, not the calendar: "15_03_2025" gives "15/03/2025", and so would "99_99_2025" give
  // "99/99/2025".
  if (date.size() == 10 && date[2] == '_' && date[5] == '_' && is_digits(date.substr(0, 2), 2) &&
      is_digits(date.substr(3, 2), 2) && is_digits(date.substr(6), 4))
    return std::string(date.substr(0, 2)) + "/" + std::string(date.substr(3, 2)) + "/" + std::string(date.substr(6));
  return escape_theme(date);
}

std::string build_default_question_document(const models::QuestionSet& all,
                                            const std::optional<std::string>& icon_folder,
                                            std::string_view header_lines) {
  const models::QuestionSet set = printed_questions(all);
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < set.questions.size() && i < kSlotCount; ++i)
    if (is_printed(set.questions[i])) numbers.push_back(i + 1);
  // The cached text serves both the empty form and the exact list {1, 2, 3}. Three printed
  // questions numbered 1, 2 and 4 need their own text.
  std::string text = numbers.empty() || numbers == first_numbers(kDefaultDocumentBlocks)
                         ? std::string(default_question_document())
                         : build_default_text(numbers);
  text = replace_all(text, "%%ZR_HEADERS%%", header_lines);
  // The title is set in text mode, where "_" of a date such as 15_03_2025 is an error.
  text = replace_all(text, "%%CLASSE%%", escape_theme(set.classe));
  text = replace_all(text, "%%DATE%%", shown_session_date(set.date));
  // Stands in for slots past the end of the set, so the empty form's placeholders are replaced by
  // nothing instead of being left in the document.
  static const models::SingleQuestion empty;
  for (std::size_t i = 1; i <= kSlotCount; ++i) {
    const auto& q = i <= set.questions.size() ? set.questions[i - 1] : empty;
    // The closing "%%" of a placeholder keeps numbers apart: "%%THEME1%%" does not match inside
    // "%%THEME10%%".
    const std::string n = json::number_text(i);
    // Must run before the DETAILS replacement, since the line is recognised by its placeholder.
    // Both sides take it from details_line, so the text matches exactly.
    if (is_blank_field(q.details)) text = replace_all(text, details_line(n), "");
    text = replace_all(text, "%%ENONCE" + n + "%%", q.enonce);
    text = replace_all(text, "%%REPONSE" + n + "%%", q.reponse);
    text = replace_all(text, "%%DETAILS" + n + "%%", q.details);
    text = replace_all(text, "%%THEME" + n + "%%", escape_theme(q.theme));
  }
  // Done after the questions are filled in, so icon markers written inside a statement or an
  // answer are resolved too.
  std::string folder = icon_folder ? forward_slashes(*icon_folder) : std::string();
  text = replace_all(text, "%%ICONPATH%%", folder);
  text = replace_all(text, "%iconpath", folder);
  return rewrite_gcd_calls(text);
}

std::expected<std::string, std::string> load_latex_model(const fs::path& path) {
  auto r = util::read_regular_file(path);
  if (!r) return std::unexpected("Impossible de charger le modèle: " + r.error());
  if (!util::is_valid_utf8(*r)) return std::unexpected(std::string("Impossible de charger le modèle: stream did not contain valid UTF-8"));
  return std::move(*r);
}

// Duplicates are dropped across all the texts and the first occurrence fixes the order: "a\nb"
// followed by "b\nc" gives "a\nb\nc".
std::string join_header_lines(const std::vector<std::optional<std::string>>& texts) {
  std::vector<std::string> kept;
  for (const auto& t : texts) {
    if (!t) continue;
    std::size_t start = 0;
    std::string_view s = *t;
    // The bound includes s.size() because a text ending in a line feed leaves start there; that
    // last line is empty and skipped.
    while (start <= s.size()) {
      std::size_t nl = s.find('\n', start);
      std::size_t end = nl == std::string_view::npos ? s.size() : nl;
      std::string_view line = util::trim_ws(s.substr(start, end - start));
      if (!line.empty()) {
        bool seen = false;
        for (const auto& k : kept)
          if (k == line) seen = true;
        if (!seen) kept.emplace_back(line);
      }
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

// Only builds the paths, without touching the disk. The current folder comes before the workspace,
// and the application's own resources come last.
std::vector<fs::path> section_style_candidates(const fs::path& current_dir, const fs::path& workspace_root,
                                               const std::optional<fs::path>& app_resource_dir) {
  std::vector<fs::path> c = {current_dir / ".zrgen" / "resources" / "style-section.sty",
                             workspace_root / "resources" / "style-section.sty",
                             workspace_root / "styles" / "style-section.sty"};
  if (app_resource_dir) {
    c.push_back(*app_resource_dir / "style-section.sty");
    c.push_back(*app_resource_dir / "resources" / "style-section.sty");
  }
  return c;
}

std::optional<std::string> load_section_styles(const std::vector<fs::path>& candidates) {
  for (const auto& p : candidates) {
    std::error_code ec;
    // The error code overload does not throw, and a place that cannot be examined is passed over
    // like a missing one.
    if (!fs::exists(p, ec)) continue;
    auto r = util::read_regular_file(p);
    // The first existing file decides: if it is unreadable or not UTF-8 the search stops, and
    // later candidates are not tried in its stead.
    if (!r || !util::is_valid_utf8(*r)) return std::nullopt;
    return std::move(*r);
  }
  return std::nullopt;
}

}  // namespace vz::latex
