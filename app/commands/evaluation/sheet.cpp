// The LaTeX text of an answer sheet: a user's model with its placeholders filled, or the built-in
// A4 sheet. Only text is built here; nothing is written or run.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "app/commands/evaluation/evaluation.hpp"
#include "core/json/writer.hpp"
#include "core/latex/substitution.hpp"
#include "core/latex/text.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

namespace {

// Builds the LaTeX text of an answer sheet in one of two ways. fill_evaluation_model reads a model
// file and replaces its markers one after the other, while build_default_evaluation_sheet strings
// a whole document together from the evaluation alone. Both write statements through
// statement_item, break one-line answers with break_answer_comments, and share the date and
// duration texts. Only the model way can fail, and it answers with a French error text; the other
// always returns a document.
constexpr std::string_view kItem = "\\item \\tcbitempoint{2}";

std::string level_label(const std::string& level) {
  static const std::array<std::pair<std::string_view, std::string_view>, 15> labels{{
      {"6eme", "$\\mathbf{6^{\\text{ème}}}$"},
      {"5eme", "$\\mathbf{5^{\\text{ème}}}$"},
      {"4eme", "$\\mathbf{4^{\\text{ème}}}$"},
      {"3eme", "$\\mathbf{3^{\\text{ème}}}$"},
      {"2nde", "$\\mathbf{2^{\\text{nde}}}$"},
      {"2GT", "$\\mathbf{2^{\\text{nde}}}$"},
      {"1ere", "$\\mathbf{1^{\\text{ère}}}$"},
      {"1G", "$\\mathbf{1^{\\text{ère}}}$"},
      {"Tle", "$\\mathbf{T^{\\text{Le}}}$"},
      {"TG", "$\\mathbf{T^{\\text{Le}}}$"},
      {"2PRO", "$\\mathbf{2^{\\text{nde}}}$ Pro"},
      {"1PRO", "$\\mathbf{1^{\\text{ère}}}$ Pro"},
      {"TPRO", "$\\mathbf{T^{\\text{Le}}}$ Pro"},
      {"1STMG", "$\\mathbf{1^{\\text{ère}}}$ STMG"},
      {"TSTMG", "$\\mathbf{T^{\\text{Le}}}$ STMG"},
  }};
  // The match is exact and case-sensitive, and the first hit wins.
  for (const auto& [name, label] : labels)
    if (level == name) return std::string(label);
  // A level outside the table is shown under its own name, so "ABC" gives "ABC" rather than an
  // empty label.
  return level;
}

std::string school_type(const std::string& level) {
  // Only these four names give the first type; any other text, an empty level included, falls
  // through to the second.
  if (level == "6eme" || level == "5eme" || level == "4eme" || level == "3eme") return "Coll\\`ege";
  return "Lyc\\`ee";
}

std::string_view without_leading_tabs(std::string_view s) {
  // Only tabs are cut, so leading spaces stay. Text made of nothing but tabs becomes empty, which
  // answer_block relies on to leave such lines without indentation.
  auto pos = s.find_first_not_of('\t');
  return pos == std::string_view::npos ? std::string_view{} : s.substr(pos);
}

// The item line and body lines of one statement.
void statement_item(std::string& out, std::string_view enonce, std::string_view indent) {
  std::string_view first;
  std::string_view body = enonce;
  // A statement that opens with a TeX comment gets that first line placed on the item line itself.
  // For example "%a", newline, "b" gives the item marker followed by " %a", then "b" on an
  // indented line of its own.
  if (enonce.starts_with('%')) {
    auto lf = enonce.find('\n');
    // With no newline the whole statement is the comment line, and nothing is left for the body.
    if (lf == std::string_view::npos) {
      first = util::trim_ws(enonce);
      body = {};
    } else {
      first = enonce.substr(0, lf);
      body = enonce.substr(lf + 1);
    }
  }
  out += indent;
  out += kItem;
  if (!first.empty()) {
    out += ' ';
    out += first;
  }
  out += '\n';
  for (std::string_view line : latex::split_lines(body)) {
    // The leading tabs of a line are replaced by the caller's indentation, so two tabs before "x"
    // end up as the indent and "x". A line without a tab keeps its own leading spaces after the
    // indent.
    if (line.starts_with('\t')) {
      out += indent;
      out += without_leading_tabs(line);
    } else if (!util::is_blank(line)) {
      out += indent;
      out += line;
    }
    // Blank lines still get their newline, because an empty line is a paragraph break in TeX and
    // dropping it would join two paragraphs.
    out += '\n';
  }
}

bool one_line_with_comment_break(std::string_view answer) {
  // TeX ignores the rest of a line after a percent sign, so on a single line a command placed
  // right behind one would be lost. Answers that already span several lines are left as they are
  // laid out.
  return latex::split_lines(answer).size() <= 1 && answer.find("%\\") != std::string_view::npos;
}

std::string statement_block(const EvaluationDto& ev) {
  std::string out;
  for (const auto& q : ev.questions) statement_item(out, q.enonce, "      ");
  return out;
}

std::string answer_block(const EvaluationDto& ev) {
  std::string out;
  for (const auto& q : ev.questions) {
    std::string item;
    if (one_line_with_comment_break(q.reponse)) {
      // The four spaces match the indentation of the items written below, so the broken lines sit
      // under their item.
      item = break_answer_comments(q.reponse, "    ");
    } else {
      std::string_view rest = q.reponse;
      bool first = true;
      // Cuts the answer at each newline by hand and swaps leading tabs for four spaces on every
      // piece but the first, which follows the item marker directly. "a", newline, two tabs, "b"
      // becomes "a", newline, four spaces, "b". An empty piece gets only its newline, so no line
      // of bare spaces appears.
      for (;;) {
        auto lf = rest.find('\n');
        std::string_view piece = without_leading_tabs(rest.substr(0, lf));
        if (!first) {
          item += '\n';
          if (!piece.empty()) item += "    ";
        }
        item += piece;
        first = false;
        // The test comes after the piece is added, so the text behind the last newline is kept,
        // and an empty answer still passes once through the loop.
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
      }
    }
    out += "    \\item ";
    out += item;
    out += '\n';
  }
  return out;
}

std::string theme_block(const EvaluationDto& ev) {
  // These views point into the questions of ev, which outlives them; no theme text is copied until
  // the output is built.
  std::vector<std::string_view> kept;
  // Each theme is kept once, in order of first appearance: A, B, A gives A, B. Questions without a
  // theme add nothing.
  for (const auto& q : ev.questions)
    if (!q.theme.empty() && std::find(kept.begin(), kept.end(), q.theme) == kept.end()) kept.push_back(q.theme);
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The newline goes between items and not after the last, unlike in the two blocks above, so
    // the model's own text follows the final theme directly.
    if (i) out += '\n';
    out += "    \\item ";
    out += kept[i];
  }
  return out;
}

std::string date_text(const EvaluationDto& ev) {
  std::string d = ev.dateCreated;
  // 05_03_2024 becomes 05/03/2024.
  std::replace(d.begin(), d.end(), '_', '/');
  return d;
}

}  // namespace

// Five questions at 1.5 minutes make 7.5, shown as "8"; five at 0.5 make 2.5, shown as "2".
std::string evaluation_duration_text(const EvaluationDto& ev) {
  // Rounded in the default mode: to nearest, an exact half to the even neighbour.
  const float minutes = std::nearbyint(static_cast<float>(ev.questionCount) * ev.timePerQuestion);
  std::array<char, 64> buf{};
  // Fixed notation with precision 0 prints neither a decimal point nor an exponent. The largest
  // finite float needs 39 digits and a sign, so 64 characters are enough.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), minutes, std::chars_format::fixed, 0);
  if (ec != std::errc{}) return "0";
  std::string out(buf.data(), end);
  // Rounding keeps the sign of zero, so a product such as -0.3 would otherwise print as "-0".
  return out == "-0" ? "0" : out;
}

std::string break_answer_comments(std::string_view answer, std::string_view indentation) {
  std::string out;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    out += answer[i];
    // The percent sign is written before the break, so TeX discards the new line's end with the
    // comment and no space slips in. The bound test comes before the look at the next character,
    // and a percent sign at the very end is left alone.
    if (answer[i] == '%' && i + 1 < answer.size() && answer[i + 1] == '\\') {
      out += '\n';
      out += indentation;
    }
  }
  return out;
}

std::expected<std::string, std::string> fill_evaluation_model(const EvaluationDto& ev, const std::string& model_path,
                                                              const std::optional<std::string>& school_name) {
  auto path = util::validate_path_string(model_path);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The overload with an error code does not throw; a missing file and a failed query both end in
  // the same "not found" text.
  auto st = fs::status(*path, ec);
  if (ec || !fs::exists(st)) return std::unexpected("Modèle d'évaluation non trouvé: " + util::path_display(*path));
  auto read = util::read_regular_file(*path);
  // Read errors and bad UTF-8 are gathered in one string so that both are wrapped in the same
  // message below.
  std::string failure;
  if (!read)
    failure = read.error();
  else if (!util::is_valid_utf8(*read))
    failure = "stream did not contain valid UTF-8";
  if (!failure.empty())
    return std::unexpected("Impossible de lire le modèle d'évaluation " + util::path_display(*path) + ": " + failure);

  const std::string type = school_type(ev.level);
  // The order of the steps matters, because each one searches the text left by those before it.
  // Longer markers stand ahead of the short ones they begin with: if "%typeEtab" ran first,
  // "%typeEtab : Collège,Lycée" would leave " : Collège,Lycée" on the page. Values already put in
  // are searched by later steps too. An absent school name is replaced by nothing, so its marker
  // disappears.
  const std::pair<std::string_view, std::string> steps[] = {
      {"%questions", statement_block(ev)},
      {"%answers", answer_block(ev)},
      {"%themes", theme_block(ev)},
      {"%niveau%", level_label(ev.level)},
      {"%classe%", ev.classe},
      {"%date%", date_text(ev)},
      {"%nbquestions%", json::number_text(ev.questionCount)},
      {"%duree%", evaluation_duration_text(ev)},
      {"%typeEtab : Collège,Lycée", type},
      {"%typeEtab : Collège%", type},
      {"%typeEtab", type},
      {"%Lycée% : Collège,Lycée", type},
      {"%Lycée% : Collège%", type},
      {"%Lycée%", type},
      {"%Lyc\\'{e}e%", type},
      {"%etablissement%", school_name.value_or("")},
  };
  std::string text = std::move(*read);
  for (const auto& [marker, value] : steps) text = latex::replace_all(text, marker, value);
  return text;
}

std::string build_default_evaluation_sheet(const EvaluationDto& ev, std::string_view class_label) {
  const std::string date = date_text(ev);
  const std::string count = json::number_text(ev.questionCount);
  // statement_item writes \tcbitempoint on each item line, so the preamble must define it.
  // \providecommand does so only when the name is still free, which keeps a definition made by an
  // earlier package.
  std::string out =
      "\\documentclass[a4paper,11pt]{article}\n"
      // OpenType Latin Modern: the euro sign, "œ" and French quotes print.
      "\\usepackage{fontspec}\n"
      "\\usepackage[french]{babel}\n"
      "\\usepackage{amsmath,amssymb}\n"
      // The pictures a template's statement draws, as in the series documents.
      "\\usepackage{graphicx}\n"
      // The macros that statements may use, as in the template preview and the series documents.
      "\\usepackage{lumidexZR-enonces}\n"
      "\\usepackage{geometry}\n"
      "\\geometry{margin=2cm}\n"
      "\\usepackage{enumitem}\n"
      // The item marker of the answer-sheet models; on this sheet it marks nothing.
      "\\providecommand{\\tcbitempoint}[1]{}\n"
      "\n"
      "\\pagestyle{empty}\n"
      "\n"
      "\\begin{document}\n"
      "\n"
      "\\begin{center}\n";
  // The caller's label takes precedence, and the evaluation's own class is used only when that
  // label is empty.
  out += "\\textbf{\\Large Évaluation - " + (class_label.empty() ? ev.classe : std::string(class_label)) +
         "}\\\\[0.5em]\n";
  out += "\\textit{" + date + "} \\hfill \\textit{" + count + " questions -- " + evaluation_duration_text(ev) +
         " min}\n";
  out +=
      "\\end{center}\n"
      "\n"
      "\\vspace{1em}\n"
      "\\noindent Nom: \\dotfill \\hspace{5cm} Prénom: \\dotfill\n"
      "\n"
      "\\vspace{1.5em}\n"
      "\n"
      "\\begin{enumerate}\n";
  for (const auto& q : ev.questions) {
    // statement_item ends its output with a newline, so the spacing command starts on a line of
    // its own.
    statement_item(out, q.enonce, "  ");
    out += "\\vspace{2em}\n";
  }
  out +=
      "\\end{enumerate}\n"
      "\n"
      "\\newpage\n"
      "\\begin{center}\\textbf{\\Large Réponses}\\end{center}\n"
      "\\vspace{1em}\n"
      "\n"
      "\\begin{enumerate}\n";
  // The answers are a second list that starts again at 1, so they must be written in the same
  // order as the statements for the numbers to match.
  for (const auto& q : ev.questions) {
    out += "  \\item ";
    // Answers of several lines go in exactly as stored, without the tab clean-up that answer_block
    // does for models.
    out += one_line_with_comment_break(q.reponse) ? break_answer_comments(q.reponse, "  ") : q.reponse;
    out += '\n';
  }
  out +=
      "\\end{enumerate}\n"
      "\n"
      "\\end{document}\n";
  return out;
}

}  // namespace vz::evaluation
