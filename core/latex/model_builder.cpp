/*
 * Builds LaTeX models whose questions, answers and solutions are "%" markers, and later cleans,
 * trims or fills such text. One table row per layout supplies its limit, its page geometry, its
 * macro block and the function that writes its body; a static check rejects incomplete or repeated
 * rows. build_model_document numbers the slots from 1 and hands them to
 * build_model_document_for_slots, which validates them, calls the row's functions and joins the
 * parts after the given preamble. without_details_box relies on the exact box and gap text written
 * by the body functions, so the two sides must change together.
 */
#include "core/latex/model_builder.hpp"
#include "core/json/writer.hpp"
#include "core/latex/text.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/latex/model_kinds.hpp"
#include "core/latex/substitution.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {
namespace {

constexpr std::string_view kPageBreak = "\n\\newpage\n";
// Between two details boxes of a questionnaire.
constexpr std::string_view kDetailGapLine = "\\vspace{0.4cm}";
// without_details_box finds this gap by comparing with kDetailGapLine, so both must hold the same
// \vspace text.
constexpr std::string_view kDetailGap = "\n\n\\vspace{0.4cm}\n\n";

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One answer line of an itemize: the number in a small box, then the answer slot.
std::string answer_item(std::uint64_t k, std::size_t indent) {
  // The marker ends the line because, until it is filled, LaTeX reads it as a comment running to
  // the end of the line.
  return std::string(indent, ' ') + "\\item[\\raisebox{-0.1cm}{\\begin{itembox} \\textbf{" + json::number_text(k) +
         ".} \\end{itembox}}] %reponse" + json::number_text(k);
}

// `prefix` must leave one brace open, which the final "}" closes. Fewer than 7 answers stay in one
// column, 7 to 14 take two and 15 or more take three; the number of slots decides, not their
// values.
std::string numbered_answer_list(std::string prefix, Slots slots) {
  const std::uint64_t n = slots.size();
  std::vector<std::string> lines;
  if (n >= 7)
    lines.push_back("        \\small\\setlength{\\multicolsep}{0pt}\\begin{multicols}{" + json::number_text(n < 15 ? 2 : 3) + "}");
  lines.push_back("        \\begin{itemize}[itemsep=0.3em]");
  for (std::uint64_t k : slots) lines.push_back(answer_item(k, 12));
  lines.push_back("        \\end{itemize}");
  if (n >= 7) lines.push_back("        \\end{multicols}");
  std::string out = std::move(prefix);
  for (const auto& l : lines) out += l + "\n";
  out += "}";
  return out;
}

// The macro takes two brace groups, the title and then the contents. without_details_box walks
// those two groups to find the end of the box, so a third argument would be left behind when a box
// is removed. Both markers have a line to themselves, so that they comment out nothing else.
std::string detail_block(std::string_view macro, std::uint64_t k) {
  const std::string kk = json::number_text(k);
  return std::string(macro) + "{Solution d\\'etaill\\'ee de la question " + kk + " :}{\n" +
         "\n"
         "        %question" + kk + "\n"
         "\n"
         "        \\tikz{\\draw[dashed, line width=1pt] (0,0) -- (\\linewidth,0);}\n"
         "\n"
         "        \\vspace{-0.25cm}\\setlength{\\columnseprule}{0.4pt}\\begin{multicols}{2}\n"
         "\n"
         "        %details" + kk + "\n"
         "\n"
         "    \\end{multicols}\n"
         "}";
}

std::vector<std::string> detail_blocks(std::string_view macro, Slots slots) {
  std::vector<std::string> out;
  for (std::uint64_t k : slots) out.push_back(detail_block(macro, k));
  return out;
}

// Blocks are set in pairs, each pair in its own multicols so that the rows stay level. Three
// blocks give one full row, the negative gap, then a row holding the third alone.
std::string two_column_grid(const std::vector<std::string>& blocks) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    if (i) pieces.push_back("\\vspace{-0.85cm}");
    pieces.push_back("\\begin{multicols}{2}");
    pieces.push_back(blocks[i]);
    if (i + 1 < blocks.size()) pieces.push_back(blocks[i + 1]);
    pieces.push_back("\\end{multicols}");
  }
  return join(pieces, "\n");
}

// An odd n puts the answers box in the last grid cell, so n + 1 cells fill (n + 1) / 2 rows; an
// even n needs n / 2 rows of cards and one more for the wide box. At 4.35 cm a row, both 4 and 5
// questions give 3 rows and 13.05 cm. One question would give 4.35 and is raised to the minimum of
// 8.70.
std::string revelation_height(std::uint64_t n) {
  const std::uint64_t rows = n % 2 == 1 ? (n + 1) / 2 : n / 2 + 1;
  const std::uint64_t hundredths = std::max<std::uint64_t>(rows * 435, 870);
  std::string cents = json::number_text(hundredths % 100);
  // Without the padding zero, 1305 hundredths would be written as 13.5 instead of 13.05.
  if (cents.size() < 2) cents.insert(0, "0");
  return json::number_text(hundredths / 100) + "." + cents;
}

std::string revelation_geometry(std::uint64_t n) {
  return "\\geometry{paperwidth=18cm, paperheight=" + revelation_height(n) + "cm, margin=0.2cm}";
}
// The unused count keeps one signature for the geometry functions, so that a table row can point
// to any of them.
std::string slide_geometry(std::uint64_t) { return "\\geometry{paperwidth=18cm, paperheight=10.125cm, margin=0.2cm}"; }
std::string a4_geometry(std::uint64_t) { return "\\geometry{a4paper, margin=1.5cm}"; }
std::string card_geometry(std::uint64_t) { return "\\geometry{a4paper, top=1cm, bottom=1cm, left=1cm, right=1cm}"; }

// Writes 2n + 1 pages: the grid with an empty answers box, n steps that reveal one more answer
// each, then a solution page per question. Five questions give 11 pages.
std::string revelation_body(Slots slots) {
  const std::uint64_t n = slots.size();
  const bool even = n % 2 == 0;
  std::vector<std::string> cards;
  for (std::uint64_t k : slots)
    cards.push_back("    \\boiteZRQ{Question " + json::number_text(k) + " :}{\n          %question" + json::number_text(k) + "\n    }");
  // The cards are the same on each step and only the box changes. For an odd n the box joins a
  // copy of the cards as the last cell, so `cards` stays intact for the next call.
  auto page = [&](const std::string& box) {
    if (even) return "\\vspace{-0.5cm}\n" + two_column_grid(cards) + "\n\\vspace{-0.85cm}\n" + box;
    auto blocks = cards;
    blocks.push_back(box);
    return "\\vspace{-0.5cm}\n" + two_column_grid(blocks);
  };
  std::vector<std::string> pages;
  pages.push_back(page(even ? "\\noindent\\boiteQzeroFAwide" : "    \\boiteQzeroFA{}"));
  // Each step reveals one more answer. The wide box of an even N holds every answer revealed so
  // far; the grid cell of an odd N holds the current group of up to four (1 to 4, then 5 to 8, ...).
  // The boxes start below their "Réponses" bar: no negative space pulls the first answer into it.
  for (std::uint64_t i = 1; i <= n; ++i) {
    const auto shown = slots.first(i);
    std::vector<std::string> lines;
    if (even) {
      lines.push_back("    \\noindent\\boiteZRAwide{");
      lines.push_back(std::string("       ") + (n < 9 ? "\\footnotesize" : "\\scriptsize"));
      // Size and columns depend on the total n and not on the answers shown so far, so the list
      // keeps its setting from step to step.
      lines.push_back("        \\setlength{\\multicolsep}{0pt}\\begin{multicols}{" + json::number_text(n < 9 ? 2 : n < 15 ? 3 : 4) + "}");
      lines.push_back("        \\begin{itemize}[itemsep=0.02em, topsep=0pt, labelsep=0.3em, leftmargin=0.8cm]");
      for (std::uint64_t k : shown) lines.push_back(answer_item(k, 12));
      lines.push_back("        \\end{itemize}");
      lines.push_back("        \\end{multicols}");
      lines.push_back("    }");
    } else {
      // Groups go by position in `slots`, not by question number. At i = 6 the group starts at 4 *
      // (5 / 4) + 1 = 5, so subspan(4) shows the fifth and sixth answers.
      const std::uint64_t group = 4 * ((i - 1) / 4) + 1;
      lines.push_back("    \\boiteZRA{");
      lines.push_back("        \\begin{itemize}[itemsep=0.2em, topsep=0pt]");
      for (std::uint64_t k : shown.subspan(group - 1)) lines.push_back(answer_item(k, 12));
      lines.push_back("        \\end{itemize}");
      lines.push_back("    }");
    }
    pages.push_back(page(join(lines, "\n")));
  }
  for (auto& d : detail_blocks("\\boiteZRdet", slots)) pages.push_back(std::move(d));
  return join(pages, kPageBreak);
}

// The total in a title is the last slot's number, so slots 1, 2 and 4 end on "Question 4 / 4".
// back() needs at least one slot, which build_model_document_for_slots checks before calling a
// body function.
std::string diaporama_body(Slots slots) {
  std::vector<std::string> slides;
  for (std::uint64_t k : slots)
    slides.push_back("\\ZRslide{Question " + json::number_text(k) + " / " + json::number_text(slots.back()) + " :}{\n          %question" + json::number_text(k) + "\n}");
  // Slides are joined without \newpage. The \directlua call empties the PDF page attributes before
  // the answer list, so that anything set there for the slides does not carry over to the answers
  // and solutions.
  return join(slides, "\n") + "\n" +
         numbered_answer_list("\\directlua{pdf.setpageattributes(\"\")}%\n\\noindent\\diapoZRA{\n", slots) +
         std::string(kPageBreak) + join(detail_blocks("\\diapoZRdet", slots), kPageBreak);
}

// Same order as diaporama_body (questions, numbered answers, solutions), but each card needs an
// explicit page break and there are no page attributes to reset.
std::string partage_body(Slots slots) {
  std::vector<std::string> cards;
  for (std::uint64_t k : slots)
    cards.push_back("\\noindent\\diapoZRQ{Question " + json::number_text(k) + " / " + json::number_text(slots.back()) + " :}{\n          %question" + json::number_text(k) +
                    "\n}");
  return join(cards, kPageBreak) + std::string(kPageBreak) + numbered_answer_list("\\noindent\\diapoZRA{\n", slots) +
         std::string(kPageBreak) + join(detail_blocks("\\diapoZRdet", slots), kPageBreak);
}

// Shared ending of both questionnaires: an answers page, then the solutions from a new page.
// Solutions are separated by a gap instead of a page break, so several can share a sheet; this is
// the case without_details_box treats apart.
std::string questionnaire_answers(Slots slots) {
  std::vector<std::string> lines{"\\newpage", "\\boiteZRRfull{", "    \\begin{itemize}[itemsep=0.5em]"};
  for (std::uint64_t k : slots) lines.push_back(answer_item(k, 8));
  lines.insert(lines.end(), {"    \\end{itemize}", "}", "", "\\newpage"});
  return join(lines, "\n") + "\n" + join(detail_blocks("\\boiteZRdet", slots), kDetailGap);
}

// The 2.2 cm after each marker is the blank space for a written answer; \par ends the question's
// paragraph first, so the space falls below its text.
std::string questionnaire_body(Slots slots) {
  std::vector<std::string> boxes;
  for (std::uint64_t k : slots)
    boxes.push_back("\\boiteZRQfull{Question " + json::number_text(k) + " :}{\n    %question" + json::number_text(k) + "\n    \\par\\vspace{2.2cm}\n}");
  return std::string(questionnaire_title_block()) + "\n" + join(boxes, "\n\n") + "\n\n" + questionnaire_answers(slots);
}

std::string questionnaire_enum_body(Slots slots) {
  std::vector<std::string> items;
  // The items count themselves; from a left-out question on, each item carries its own number.
  bool shifted = false;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint64_t k = slots[i];
    // Once set, `shifted` stays set: slots 1, 3 and 4 leave the first item to the counter and give
    // the other two the explicit titles "Question 3" and "Question 4".
    shifted = shifted || k != i + 1;
    const std::string title = shifted ? "[title={Question~" + json::number_text(k) + "}]" : std::string();
    items.push_back("    \\tcbitem" + title + " %question" + json::number_text(k) + "\n    \\par\\vspace{2.0cm}");
  }
  return std::string(questionnaire_title_block()) + "\n\\begin{tcbenumerate}\n" + join(items, "\n") +
         "\n\\end{tcbenumerate}\n\n" + questionnaire_answers(slots);
}

// Pages come in pairs, a front of up to eight questions and the back with their answers. Printing
// on both sides depends on that order, so nothing may be inserted between the two pages of a pair.
std::string flashcards_body(Slots slots) {
  const std::uint64_t n = slots.size();
  auto question = [](std::uint64_t k) { return "\\tcbitem[carteZRq, title=Question " + json::number_text(k) + " :]\n    %question" + json::number_text(k); };
  auto answer = [](std::uint64_t k) {
    return "\\tcbitem[carteZRr, title=R\\'eponse " + json::number_text(k) + " :]\n    {\\Large %reponse" + json::number_text(k) + "}";
  };
  const std::string empty = "\\tcbitem[carteZRvide]";
  auto page = [](const std::vector<std::string>& items) {
    return "\\begin{MultiColonnes}{2}\n" + join(items, "\n") + "\n\\end{MultiColonnes}";
  };
  std::vector<std::string> pages;
  for (std::uint64_t first = 0; first < n; first += 8) {
    const std::uint64_t last = std::min(n, first + 8);
    std::vector<std::string> front, back;
    // Each row of the back swaps its two cards, because turning the sheet over mirrors left and
    // right. With three questions the front reads 1, 2, 3, empty and the back 2, 1, empty, 3. The
    // empty card holds the place that keeps answer 3 behind its question.
    for (std::uint64_t a = first; a < last; a += 2) {
      const bool has_b = a + 1 < last;
      front.push_back(question(slots[a]));
      front.push_back(has_b ? question(slots[a + 1]) : empty);
      back.push_back(has_b ? answer(slots[a + 1]) : empty);
      back.push_back(answer(slots[a]));
    }
    pages.push_back(page(front));
    pages.push_back(page(back));
  }
  return join(pages, kPageBreak);
}


// Whether the byte at `at` follows an unescaped "%" on its line.
bool in_comment(std::string_view text, std::size_t at) {
  std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
  start = start == std::string_view::npos ? 0 : start + 1;
  for (std::size_t i = start; i < at; ++i) {
    if (text[i] != '%') continue;
    // An odd run of backslashes escapes the sign: "\%" is a printed percent, while in "\\%" the
    // backslashes pair up as a line break and the "%" starts a comment.
    std::size_t slashes = 0;
    while (i - slashes > start && text[i - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return true;
  }
  return false;
}

std::string revelation_block(std::uint64_t n, std::uint32_t, std::optional<std::uint32_t>) {
  // revelation_body picks the wide answers box by the same parity test, so the two tests must
  // change together.
  return n % 2 == 0 ? std::string(wide_answers_block()) : std::string();
}
std::string timed_block(std::uint64_t, std::uint32_t seconds, std::optional<std::uint32_t> steps) {
  // Without a step count, the number of seconds is used for both placeholders: 20 seconds alone
  // gives 20 steps.
  std::string block = replace_all(timed_slide_block(), "__SECONDS__", json::number_text(seconds));
  return replace_all(block, "__STEPS__", json::number_text(steps.value_or(seconds)));
}
std::string shared_block(std::uint64_t, std::uint32_t, std::optional<std::uint32_t>) {
  return std::string(shared_slide_block());
}
std::string box_block(std::uint64_t, std::uint32_t, std::optional<std::uint32_t>) {
  return std::string(full_width_box_block());
}
std::string card_block(std::uint64_t, std::uint32_t, std::optional<std::uint32_t>) {
  return replace_all(card_style_block(), "__CARD_H__", "6.6cm");
}

// One row per layout, read by the lookups and lists below; the order here is the order of those
// lists and of the valid names in parse_model_kind's error. "classic" has no `generated` value, so
// layout_kinds lists it but no model can be built for it. Designated initialisers must follow the
// order in which the members are declared.
constexpr LayoutKind kLayoutKinds[] = {
    {.id = "classic",
     .series_label = "Classique",
     .series_description = "Modèle quotidien 3 questions."},
    {.id = "revelation",
     .generated = ModelKind::Revelation,
     .limit = 20,
     .series_label = "Révélation",
     .series_description = "Grille projetable, réponses révélées une à une.",
     .workshop_label = "Bande projetable",
     .workshop_description = "Révélation progressive des réponses. Format quotidien idéal.",
     .workshop_default_count = 5,
     .warn_above = 20,
     .warning = "Le format révélation est limité à 20 questions.",
     .geometry = revelation_geometry,
     .block = revelation_block,
     .body = revelation_body,
     .background = "customBackground"},
    {.id = "diaporama",
     .generated = ModelKind::Diaporama,
     .limit = 100,
     .timer = true,
     .series_label = "Diaporama",
     .series_description = "Plein écran 16:9, défilement automatique, durée réglable.",
     .workshop_label = "Diaporama minute",
     .workshop_description = "16:9, 1 question/diapo, défilement automatique avec compte à rebours.",
     .workshop_default_count = 10,
     .warn_above = 39,
     .warning = "N x durée donne un diaporama très long — vérifiez la durée totale avant de compiler.",
     .geometry = slide_geometry,
     .block = timed_block,
     .body = diaporama_body,
     .background = "customBackground"},
    {.id = "partage",
     .generated = ModelKind::Partage,
     .limit = 100,
     .series_label = "Diaporama à partager",
     .series_description = "Version légère sans minuteur — à donner aux élèves (cahier de texte, mail).",
     .workshop_label = "Diaporama de partage",
     .workshop_description = "Version légère sans minuteur : cahier de texte, mail, élèves absents.",
     .workshop_default_count = 10,
     .geometry = slide_geometry,
     .block = shared_block,
     .body = partage_body,
     .background = "customBackground"},
    {.id = "questionnaire",
     .generated = ModelKind::Questionnaire,
     .limit = 100,
     .series_label = "Questionnaire",
     .series_description = "A4 imprimable, espace réponse élève.",
     .workshop_label = "Questionnaire A4",
     .workshop_description = "Imprimable avec espace réponse élève.",
     .workshop_default_count = 10,
     .geometry = a4_geometry,
     .block = box_block,
     .body = questionnaire_body},
    {.id = "questionnaire_enum",
     .generated = ModelKind::QuestionnaireEnum,
     .limit = 100,
     .series_label = "Questionnaire numéroté",
     .series_description = "A4 imprimable, questions numérotées.",
     .workshop_label = "Questionnaire numéroté",
     .workshop_description = "Variante du questionnaire avec numérotation explicite des questions.",
     .workshop_default_count = 10,
     .geometry = a4_geometry,
     .block = box_block,
     .body = questionnaire_enum_body},
    {.id = "flashcards",
     .generated = ModelKind::Flashcards,
     .limit = 100,
     .workshop_label = "Flashcards recto-verso",
     .workshop_description = "8 cartes par page A4. Réponses au dos après impression recto-verso.",
     .workshop_default_count = 16,
     .geometry = card_geometry,
     .block = card_block,
     .body = flashcards_body},
};

// Counted at compile time because the size of the array in kGeneratedKinds depends on it.
constexpr std::size_t generated_row_count() {
  std::size_t n = 0;
  for (const auto& row : kLayoutKinds) n += row.generated ? 1 : 0;
  return n;
}

// The generated layouts, drawn from the rows: a new row is listed (models written, page offered) by
// being there.
constexpr auto kGeneratedKinds = [] {
  std::array<ModelKind, generated_row_count()> kinds{};
  std::size_t i = 0;
  for (const auto& row : kLayoutKinds)
    if (row.generated) kinds[i++] = *row.generated;
  return kinds;
}();

// Every generated row is complete and names its layout once.
constexpr bool rows_complete() {
  for (const auto& row : kLayoutKinds) {
    if (row.id.empty()) return false;
    if (!row.generated) continue;
    if (!row.geometry || !row.block || !row.body || row.limit == 0) return false;
    int same = 0;
    // The inner loop also meets the row itself, so a count of exactly 1 means that no other row
    // shares its kind or its id.
    for (const auto& other : kLayoutKinds) same += other.generated == row.generated || other.id == row.id ? 1 : 0;
    if (same != 1) return false;
  }
  return true;
}
static_assert(rows_complete(), "each generated layout needs one complete row of its own");

}  // namespace

std::span<const LayoutKind> layout_kinds() { return kLayoutKinds; }

std::span<const ModelKind> generated_model_kinds() { return kGeneratedKinds; }

// The static check covers the rows, not the enumerators: a ModelKind added without a row compiles
// and ends at the throw. The name and limit lookups and the model builders all go through here.
const LayoutKind& layout_kind(ModelKind kind) {
  for (const auto& row : kLayoutKinds)
    if (row.generated == kind) return row;
  throw std::logic_error("layout without a row");
}

std::string_view model_kind_name(ModelKind kind) { return layout_kind(kind).id; }

std::uint64_t model_kind_limit(ModelKind kind) { return layout_kind(kind).limit; }

// Surrounding blanks are dropped, then the id must match exactly, including case. The list of
// valid names is gathered during the search, so it is complete when no row has matched.
std::expected<ModelKind, std::string> parse_model_kind(std::string_view name) {
  std::string_view trimmed = util::trim_ws(name);
  std::string valid;
  for (const auto& row : kLayoutKinds) {
    if (!row.generated) continue;
    if (trimmed == row.id) return *row.generated;
    valid += (valid.empty() ? "" : ", ") + std::string(row.id);
  }
  return std::unexpected("Type de modèle inconnu : « " + std::string(trimmed) + " ». Types valides : " + valid + ".");
}

std::expected<std::string, std::string> extract_preamble(std::string_view base_model) {
  constexpr std::string_view kBegin = "\\begin{document}";
  std::size_t at = base_model.find(kBegin);
  // An occurrence inside a LaTeX comment (after an unescaped "%" of its line) does not begin the
  // document: base models mention it in their explanations.
  while (at != std::string_view::npos && in_comment(base_model, at)) at = base_model.find(kBegin, at + kBegin.size());
  if (at == std::string_view::npos)
    return std::unexpected(std::string(
        "Le modèle de base ne contient pas \\begin{document} : impossible d'en extraire le préambule."));
  // The result is an exact prefix of the input, without \begin{document} itself. model_picture_svg
  // uses its length to find where the body starts, so trimming or rewriting it here would shift
  // that split.
  return std::string(base_model.substr(0, at));
}

// Slot numbers may have gaps but must rise strictly within 1 to the layout's limit: 1, 3, 4
// passes, while 2, 2 and 3, 1 are refused. Strict order also means that there can be no more slots
// than the limit, so the count needs no upper check.
std::expected<std::string, std::string> build_model_document_for_slots(ModelKind kind, std::string_view preamble, Slots slots,
                                                                       std::uint32_t slide_seconds,
                                                                       std::optional<std::uint32_t> slide_steps) {
  const std::uint64_t limit = model_kind_limit(kind);
  const std::uint64_t n = slots.size();
  // `shown` is the number quoted in the message: 0 for an empty list, otherwise the first slot
  // that breaks the rule.
  const auto invalid = [&](std::uint64_t shown) {
    return std::unexpected("Nombre de questions invalide : " + json::number_text(shown) + " (attendu entre 1 et " +
                           json::number_text(limit) + " pour ce type de modèle).");
  };
  if (n < 1) return invalid(0);
  for (std::size_t i = 0; i < n; ++i)
    if (slots[i] < 1 || slots[i] > limit || (i > 0 && slots[i] <= slots[i - 1])) return invalid(slots[i]);
  const LayoutKind& row = layout_kind(kind);
  // The block and the geometry depend on how many slots there are, while the body also gets their
  // numbers: slots 1, 3 and 4 are sized as three questions but keep their own titles.
  const std::string block = row.block(n, slide_seconds, slide_steps);
  const std::string body = row.body(slots);
  const std::string_view background = row.background;
  std::string doc(preamble);
  doc += kLayoutPartOpening;
  // The layout's geometry comes after the caller's preamble so that it has the last word;
  // sheet_size in the picture code reads the last \geometry for the same reason.
  doc += row.geometry(n);
  doc += "\n";
  doc += block;
  doc += "\\begin{document}\n%metadata\n\\pagecolor{";
  doc += background;
  doc += "}\n";
  doc += body;
  doc += "\n\\end{document}\n";
  return doc;
}

std::expected<std::string, std::string> build_model_document(ModelKind kind, std::string_view preamble,
                                                             std::uint64_t n, std::uint32_t slide_seconds,
                                                             std::optional<std::uint32_t> slide_steps) {
  const std::uint64_t limit = model_kind_limit(kind);
  // The range is checked before the vector is allocated, so a huge n costs no memory.
  if (n < 1 || n > limit)
    return std::unexpected("Nombre de questions invalide : " + json::number_text(n) + " (attendu entre 1 et " + json::number_text(limit) +
                           " pour ce type de modèle).");
  std::vector<std::uint64_t> slots(n);
  for (std::uint64_t k = 1; k <= n; ++k) slots[k - 1] = k;
  return build_model_document_for_slots(kind, preamble, slots, slide_seconds, slide_steps);
}

// Normalises line ends, squeezes blank lines and indents again by environment depth. The lines are
// views into `s`, so `s` must not change once the splitting has begun.
std::string clean_latex_text(std::string_view text) {
  // CRLF pairs go first; replacing lone carriage returns before them would turn each pair into two
  // line ends.
  std::string s = replace_all(text, "\r\n", "\n");
  std::replace(s.begin(), s.end(), '\r', '\n');
  std::vector<std::string_view> lines;
  std::string_view rest = s;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::vector<std::string_view> kept;
  bool pending_blank = false;
  for (auto line : lines) {
    if (util::is_blank(line)) {
      // A blank line is only remembered here and is added when a later line with text arrives.
      // Leading and trailing blanks therefore vanish, and a run between two lines shrinks to one.
      pending_blank = !kept.empty();
      continue;
    }
    if (pending_blank) kept.push_back({});
    pending_blank = false;
    kept.push_back(line);
  }
  std::string out;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    std::string_view t = util::trim_ws(kept[i]);
    if (t.empty()) continue;
    // An \end line steps back before it is written and a \begin line steps in after, so the two
    // line up with their contents two spaces deeper. A surplus \end stays at depth 0 instead of
    // wrapping the unsigned counter.
    if (t.starts_with("\\end{") && depth > 0) --depth;
    out.append(2 * depth, ' ');
    out += t;
    if (t.starts_with("\\begin{")) ++depth;
  }
  return out;
}

namespace {

// The end of the brace group opening at `open` (just past its "}"), or npos. Escaped braces and
// comments (the slot markers are comments) do not count.
std::size_t group_end(std::string_view text, std::size_t open) {
  if (open >= text.size() || text[open] != '{') return std::string_view::npos;
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // Skips the character after the backslash, so that \{, \} and \% neither count as braces nor
      // start a comment.
      ++i;
    } else if (c == '%') {
      // Moves to the line end and lets the loop step past it, so braces inside a comment are
      // ignored. A comment that runs to the end of the text means the group never closes.
      i = text.find('\n', i);
      if (i == std::string_view::npos) return i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) ++at;
  return at;
}

// The slot marker `marker` at `at` is whole: no further digit follows it.
bool whole_marker(std::string_view text, std::size_t at, std::string_view marker) {
  // Keeps %details1 from matching the start of %details12.
  const std::size_t after = at + marker.size();
  return after >= text.size() || !is_digit(text[after]);
}

}  // namespace

// Removes the box around each whole marker of question k, along with one separator so that no
// empty page or double gap remains. A marker outside a recognised box, or in one whose groups do
// not close, is left alone.
std::string without_details_box(std::string_view model, std::uint64_t k) {
  constexpr std::string_view kBoxes[] = {"\\boiteZRdet{", "\\diapoZRdet{"};
  constexpr std::string_view kPage = "\\newpage";
  const std::string marker = "%details" + json::number_text(k);
  std::string text(model);
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    if (!whole_marker(text, at, marker)) continue;
    std::size_t start = std::string::npos;
    std::string_view box;
    for (std::string_view b : kBoxes) {
      // Looks back from the marker for each kind of box and keeps the later start, which is the
      // nearest opening.
      const std::size_t found = std::string_view(text).substr(0, at).rfind(b);
      if (found != std::string_view::npos && (start == std::string::npos || found > start)) start = found, box = b;
    }
    if (start == std::string::npos) continue;
    // The box names end with "{", so the last character of the match is where the title group
    // opens.
    const std::size_t title_end = group_end(text, start + box.size() - 1);
    if (title_end == std::string_view::npos) continue;
    const std::size_t end = group_end(text, skip_space(text, title_end));
    // If the box ends at or before the marker, it belongs to something earlier and must stay.
    if (end == std::string_view::npos || end <= at) continue;
    // The page break before the box goes with it; between two boxes of a questionnaire, the gap after it.
    std::size_t from = start, to = end;
    const std::size_t next = skip_space(text, end);
    // Stepping back over white space lets a \newpage or a gap be recognised whatever line breaks
    // follow it.
    std::size_t before = start;
    while (before > 0 && std::string_view(" \n\t\r").find(text[before - 1]) != std::string_view::npos) --before;
    const std::string_view head = std::string_view(text).substr(0, before);
    // The gap after the box is tried first. For the first of several questionnaire solutions this
    // drops the gap and keeps the \newpage that the remaining ones need; the last has no gap after
    // it and takes the one before. A lone solution, or one on its own page, takes its page break.
    if (std::string_view(text).substr(next).starts_with(kDetailGapLine))
      to = next + kDetailGapLine.size();
    else if (head.ends_with(kPage))
      from = before - kPage.size();
    else if (head.ends_with(kDetailGapLine))
      from = before - kDetailGapLine.size();
    text.erase(from, to - from);
    // The text has shrunk, so the search resumes from the cut instead of the old offset.
    at = from;
  }
  return text;
}

// Looks at the three kinds of marker, since a model may have an answer or a solution for a slot
// without its question. Gives 0 when no numbered marker is found.
std::size_t highest_slot_number(std::string_view model) {
  std::size_t best = 0;
  for (std::string_view marker : {"%question", "%reponse", "%details"}) {
    std::size_t pos = 0;
    while ((pos = model.find(marker, pos)) != std::string_view::npos) {
      pos += marker.size();
      std::size_t n = 0;
      std::size_t digits = 0;
      while (pos < model.size() && is_digit(model[pos])) {
        // Only the first nine digits enter the value, so a very long number cannot overflow; the
        // rest are still consumed.
        if (digits < 9) n = n * 10 + static_cast<std::size_t>(model[pos] - '0');
        ++digits;
        ++pos;
      }
      best = std::max(best, n);
    }
  }
  return best;
}

// Fills the slots above kSlotCount here and leaves the others to fill_question_slots. Slot n takes
// questions[n - 1], and a slot beyond the end of the list is filled with empty text so that its
// marker does not stay in the document.
std::string fill_all_question_slots(std::string_view model, const std::vector<models::SingleQuestion>& questions) {
  std::string text(model);
  static const std::string empty;
  // The bound is read from the model before any text goes in, so markers inside a question's own
  // text cannot extend the loop.
  for (std::size_t n = highest_slot_number(model); n > kSlotCount; --n) {
    const bool have = n <= questions.size();
    const std::string k = json::number_text(n);
    text = replace_slot(text, "%question" + k, have ? questions[n - 1].enonce : empty);
    text = replace_slot(text, "%reponse" + k, have ? questions[n - 1].reponse : empty);
    text = replace_slot(text, "%details" + k, have ? questions[n - 1].details : empty);
  }
  return fill_question_slots(text, questions);
}

}  // namespace vz::latex
