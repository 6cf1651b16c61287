/*
 * Traces LaTeX errors back to the question field they come from. Each field is wrapped in a tag
 * that holds its question number and a letter; once the document is built, one pass removes the
 * tags and records, line by line, which byte columns came from which field. The log scanner
 * reduces each "!" line to a small record, and three placing rules try it in turn: by line and
 * column, by argument text, by runaway text. The first rule needs the map of the very document
 * that was compiled, the other two only the question set. The placed errors then become text lines
 * or JSON.
 */
#include "core/latex/source_map.hpp"

#include <algorithm>
#include <charconv>

#include "core/json/fields.hpp"
#include "core/latex/text.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {

namespace {

constexpr std::string_view kOpen = "\xEF\xB7\x90";   // U+FDD0, then the question number and a field letter
constexpr std::string_view kOpenEnd = "\xEF\xB7\x91";  // U+FDD1
constexpr std::string_view kClose = "\xEF\xB7\x92";  // U+FDD2

// The three tag characters share their first two bytes and differ in the third. The casts matter
// where char is signed: 0xEF would then be a negative value and never equal the constant.
bool is_tag_char(std::string_view s, std::size_t at) {
  return at + 3 <= s.size() && static_cast<unsigned char>(s[at]) == 0xEF && static_cast<unsigned char>(s[at + 1]) == 0xB7 &&
         (static_cast<unsigned char>(s[at + 2]) >= 0x90 && static_cast<unsigned char>(s[at + 2]) <= 0x92);
}

// Cleaning a field before it is wrapped keeps a stray close character inside it from ending its
// tag early.
std::string without_tag_chars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // In valid UTF-8 the byte 0xEF only starts a character, so a match cannot begin in the middle
    // of another one.
    if (is_tag_char(s, i)) {
      i += 3;
      continue;
    }
    out += s[i++];
  }
  return out;
}

// field_of_letter reads these letters back, so a new field needs a letter of its own in both
// functions.
char field_letter(QuestionField f) {
  switch (f) {
    case QuestionField::Enonce: return 'e';
    case QuestionField::Reponse: return 'r';
    case QuestionField::Details: return 'd';
    case QuestionField::Theme: return 't';
  }
  return 'e';
}

std::optional<QuestionField> field_of_letter(char c) {
  switch (c) {
    case 'e': return QuestionField::Enonce;
    case 'r': return QuestionField::Reponse;
    case 'd': return QuestionField::Details;
    case 't': return QuestionField::Theme;
    default: return std::nullopt;
  }
}

// The statement "abc" of question 12 becomes the open character, "12e", the open-end character,
// "abc", then the close character.
std::string tagged(std::string_view text, std::size_t question, QuestionField f) {
  // A 64-bit number has at most 20 digits, so to_chars has room here and its error code needs no
  // test.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, question);
  std::string out(kOpen);
  out.append(buf, r.ptr);
  out += field_letter(f);
  out += kOpenEnd;
  out += without_tag_chars(text);
  out += kClose;
  return out;
}

// One "!" error of a log with what follows it.
struct RawError {
  std::string bang;                       // the whole "!" line
  std::optional<std::string> l_line;      // the first "l." line among the next four
  std::vector<std::string_view> between;  // the lines between them (or the next four)
  // The argument TeX was reading when the file or the paragraph ended: the line after "Runaway
  // argument?" just before the "!" line.
  std::optional<std::string_view> runaway;
};

// The lines in between and the runaway text are views into the log, which must outlive the
// records; bang and l_line are copies. The index moves on by one line even after a context was
// gathered, so a "!" line met while gathering both belongs to the earlier error's context and
// starts a record of its own.
std::vector<RawError> scan_errors(std::string_view log) {
  std::vector<RawError> out;
  auto lines = split_lines(log);
  for (std::size_t i = 0; i < lines.size() && out.size() < kMaxLatexErrors; ++i) {
    if (lines[i].empty() || lines[i].front() != '!') continue;
    RawError e;
    e.bang = std::string(lines[i]);
    // The heading stands two lines above the "!" line, with the argument text between them. The
    // test on i keeps the index from wrapping on the first two lines.
    if (i >= 2 && lines[i - 2].starts_with("Runaway argument?")) e.runaway = lines[i - 1];
    for (std::size_t j = i + 1; j < lines.size() && j <= i + 4; ++j) {
      // An error with no "l." line within reach keeps up to four lines of context and an empty
      // l_line, so rule 1 cannot place it.
      if (lines[j].starts_with("l.")) {
        e.l_line = std::string(lines[j]);
        break;
      }
      e.between.push_back(lines[j]);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The text must have at least two characters, since substr throws past the end; scan_errors keeps
// only lines that begin with "l.". "l.42 \foo" gives 42, while a line without digits, or a number
// too large for 32 bits, gives none.
std::optional<std::uint32_t> line_number_of(std::string_view l_line) {
  std::string_view rest = l_line.substr(2);
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + n, v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Log text and question fields both go through this before they are compared, so a line break in a
// field and a space in the log do not hide a match.
std::string no_space(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

struct Place {
  std::size_t question;
  QuestionField field;
};

// Rule 1: the "l." line names a line of the document and TeX stopped on a question's character.
std::optional<Place> place_by_line(const RawError& e, const DocumentSourceMap& map) {
  if (!e.l_line) return std::nullopt;
  auto n = line_number_of(*e.l_line);
  // Line numbers start at 1 and the vector at 0, so 0 must be refused before 1 is subtracted
  // below.
  if (!n || *n == 0 || *n > map.lines.size()) return std::nullopt;
  std::string_view shown = *e.l_line;
  shown.remove_prefix(2);
  while (!shown.empty() && shown.front() >= '0' && shown.front() <= '9') shown.remove_prefix(1);
  // One space separates the number from the text. Further spaces belong to the document's line and
  // must stay, or the column would come out too small.
  if (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
  const std::string& line = map.lines[*n - 1];
  // TeX shows the line as read so far; "..." stands for a long beginning it leaves out.
  std::size_t column;
  if (shown.starts_with("...")) {
    std::string_view tail = shown.substr(3);
    std::size_t at = line.find(tail);
    if (tail.empty() || at == std::string::npos) return std::nullopt;
    // With the line "abcdef ghi" and "...def" shown, the tail is found at 3 and the column is 3 +
    // 3 = 6.
    column = at + tail.size();
  } else {
    if (!std::string_view(line).starts_with(shown)) return std::nullopt;  // a line of another file
    column = shown.size();
  }
  for (const auto& s : map.segments[*n - 1]) {
    // The column counts the bytes TeX has read, so the last one read lies at column - 1. For a
    // segment [10, 15) the columns 11 to 15 match; 10 means that TeX stopped just before the
    // question's text.
    if (column > s.begin && column <= s.end) return Place{s.question, s.field};
  }
  return std::nullopt;
}

// The text must already be free of white space, since only the fields are stripped here. It must
// not be empty either, because an empty text is found in the first field of the first question;
// the callers' minimum lengths see to that. The number returned starts at 1, like the one in the
// tags.
std::optional<Place> place_of_text(const std::string& text, const models::QuestionSet& set) {
  for (std::size_t q = 0; q < set.questions.size(); ++q) {
    const auto& question = set.questions[q];
    const std::pair<const std::string*, QuestionField> fields[] = {{&question.enonce, QuestionField::Enonce},
                                                                   {&question.reponse, QuestionField::Reponse},
                                                                   {&question.details, QuestionField::Details},
                                                                   {&question.theme, QuestionField::Theme}};
    for (const auto& [value, f] : fields)
      if (no_space(*value).find(text) != std::string::npos) return Place{q + 1, f};
  }
  return std::nullopt;
}

// Rule 2: an "<argument>" line ends with text that a question holds.
std::optional<Place> place_by_argument(const RawError& e, const models::QuestionSet& set) {
  constexpr std::size_t kSnippet = 24;
  // A shorter piece, such as "{x}", could be found in questions that have nothing to do with the
  // error.
  constexpr std::size_t kMinSnippet = 6;
  for (auto line : e.between) {
    if (!line.starts_with("<argument>")) continue;
    std::string text = no_space(line.substr(10));
    if (text.empty()) continue;
    // TeX shows the box's own text before the question's: the longest tail that a question holds.
    for (std::size_t len = std::min(kSnippet, text.size()); len >= kMinSnippet; --len) {
      // With 30 bytes of text, the last 24 are tried, then the last 23, and so on down to 6. Text
      // of fewer than 6 bytes is not searched at all, and as the limit is above zero the unsigned
      // length cannot wrap.
      const std::string tail = text.substr(text.size() - len);
      if (auto p = place_of_text(tail, set)) return p;
    }
  }
  return std::nullopt;
}

// Rule 3: the runaway argument (a brace left open) begins with text that a question holds.
std::optional<Place> place_by_runaway(const RawError& e, const models::QuestionSet& set) {
  constexpr std::size_t kSnippet = 24;
  constexpr std::size_t kMinSnippet = 4;
  if (!e.runaway) return std::nullopt;
  std::string text = no_space(*e.runaway);
  // Dots that mark a cut are not the question's own text; left on, they could end up in the
  // longest prefixes and make those fail.
  if (text.ends_with("...")) text.resize(text.size() - 3);
  // The beginning is compared here, not the end, because an argument with an open brace can run on
  // past the question into the rest of the document. Text of 10 bytes is tried with prefixes of 10
  // down to 4.
  for (std::size_t len = std::min(kSnippet, text.size()); len >= kMinSnippet; --len)
    if (auto p = place_of_text(text.substr(0, len), set)) return p;
  return std::nullopt;
}

// '@' counts as a letter because LaTeX's internal macros use it in their names. Without it, the
// search back from the end of "\my@cmd" would stop at "cmd", find no backslash and give no macro.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@'; }

// The control sequence at the end of the context line that follows an "Undefined control
// sequence" error: TeX breaks that line right after the token it did not know.
std::optional<std::string> undefined_macro(const RawError& e) {
  if (e.bang.find("Undefined control sequence") == std::string::npos) return std::nullopt;
  // Nothing lies in between when the "l." line comes right after the "!" line; the "l." line is
  // then the one that TeX broke.
  std::string_view line = !e.between.empty() ? e.between.front() : e.l_line ? std::string_view(*e.l_line) : std::string_view();
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  // For "l.12 $x+\fracc" the index walks back to the "f", the character before it is the
  // backslash, and the result is "\fracc".
  std::size_t at = line.size();
  while (at > 0 && is_letter(line[at - 1])) --at;
  if (at == line.size()) {
    // a one-character control sequence such as \!
    if (line.size() >= 2 && line[line.size() - 2] == '\\') return std::string(line.substr(line.size() - 2));
    return std::nullopt;
  }
  // A plain word is not a control sequence, and at 0 there is no character before it to look at.
  if (at == 0 || line[at - 1] != '\\') return std::nullopt;
  return std::string(line.substr(at - 1));
}

// These accented labels are meant for readers; the JSON records use the names from
// question_field_name.
std::string_view field_label(QuestionField f) {
  switch (f) {
    case QuestionField::Enonce: return "énoncé";
    case QuestionField::Reponse: return "réponse";
    case QuestionField::Details: return "détails";
    case QuestionField::Theme: return "thème";
  }
  return "énoncé";
}

// Every key is the member's name; an absent member is written null.
constexpr auto location_fields = [](auto& r, auto&& f) {
  constexpr auto null = json::Write::NullWhenNone;
  f("message", r.message);
  f("line", r.line, null);
  f("context", r.context, null);
  f("question", r.question, null);
  f("field", r.field, null);
  f("macro", r.macro, null);
};

}  // namespace

// A field as the location records write it: its name.
static nlohmann::ordered_json to_ordered_json(QuestionField f) { return std::string(question_field_name(f)); }

std::string_view question_field_name(QuestionField f) {
  switch (f) {
    case QuestionField::Enonce: return "enonce";
    case QuestionField::Reponse: return "reponse";
    case QuestionField::Details: return "details";
    case QuestionField::Theme: return "theme";
  }
  return "enonce";
}

// The tags go on a copy, so the caller's set stays plain for the text searches of rules 2 and 3.
// An empty field is tagged too; its tag is later removed without leaving a segment.
models::QuestionSet tag_question_fields(const models::QuestionSet& set) {
  models::QuestionSet out = set;
  for (std::size_t i = 0; i < out.questions.size(); ++i) {
    auto& q = out.questions[i];
    q.enonce = tagged(q.enonce, i + 1, QuestionField::Enonce);
    q.reponse = tagged(q.reponse, i + 1, QuestionField::Reponse);
    q.details = tagged(q.details, i + 1, QuestionField::Details);
    q.theme = tagged(q.theme, i + 1, QuestionField::Theme);
  }
  return out;
}

std::string_view untagged_text(std::string_view field) {
  if (!field.starts_with(kOpen) || !field.ends_with(kClose)) return field;
  const std::size_t open_end = field.find(kOpenEnd, kOpen.size());
  if (open_end == std::string_view::npos || open_end + kOpenEnd.size() > field.size() - kClose.size()) return field;
  // The result is a view into the field. For "abc" tagged "1e" the field has 14 bytes and the
  // open-end character is at 5, so the text starts at 8 and has 14 - 3 - 5 - 3 = 3 bytes.
  return field.substr(open_end + kOpenEnd.size(), field.size() - kClose.size() - open_end - kOpenEnd.size());
}

// Keeps a stack of open tags: a byte belongs to the innermost one, and closing that gives the
// outer one its place back. The stack is not emptied at line ends, so a field that runs over
// several lines gets a segment on each one where it has text.
MappedDocument strip_question_tags(std::string_view s) {
  MappedDocument out;
  out.text.reserve(s.size());
  std::vector<Place> open;
  std::string line;
  std::vector<SourceSegment> segments;
  // A moved-from string or vector has no guaranteed content, hence the calls to clear. Both
  // vectors must grow together, because place_by_line uses one index for the two.
  auto end_line = [&] {
    out.map.lines.push_back(std::move(line));
    out.map.segments.push_back(std::move(segments));
    line.clear();
    segments.clear();
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i).starts_with(kOpen)) {
      std::size_t end = s.find(kOpenEnd, i + kOpen.size());
      std::string_view head = end == std::string_view::npos ? std::string_view() : s.substr(i + kOpen.size(), end - i - kOpen.size());
      std::size_t q = 0;
      // A head of fewer than two characters cannot hold both a number and a letter, so it is
      // turned down without being parsed.
      auto [p, ec] = head.size() >= 2 ? std::from_chars(head.data(), head.data() + head.size() - 1, q)
                                       : std::from_chars_result{head.data(), std::errc::invalid_argument};
      auto f = head.empty() ? std::nullopt : field_of_letter(head.back());
      // For "12e", from_chars reads 12 and the last character names the field. The number must
      // fill everything before the letter, otherwise this is not a tag.
      if (ec == std::errc() && p == head.data() + head.size() - 1 && f) {
        open.push_back(Place{q, *f});
        i = end + kOpenEnd.size();
        continue;
      }
      // Only the open character is dropped here; whatever follows it is read again as ordinary
      // text.
      i += 3;  // a stray tag character
      continue;
    }
    if (s.substr(i).starts_with(kClose)) {
      if (!open.empty()) open.pop_back();
      i += kClose.size();
      continue;
    }
    if (is_tag_char(s, i)) {
      i += 3;
      continue;
    }
    const char c = s[i++];
    out.text += c;
    if (c == '\n') {
      // The text keeps its "\r\n" as it was, while the lines of the map lose the "\r".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      end_line();
      continue;
    }
    const std::size_t col = line.size();
    line += c;
    if (open.empty()) continue;
    const Place& top = open.back();
    // A segment grows while bytes of the same field follow each other without a gap: "abc"
    // starting at column 4 ends up as the single segment [4, 7).
    if (!segments.empty() && segments.back().end == col && segments.back().question == top.question &&
        segments.back().field == top.field) {
      segments.back().end = col + 1;
    } else {
      segments.push_back({col, col + 1, top.question, top.field});
    }
  }
  // A last line without a line end is still recorded, while a document that ends in "\n" gets no
  // extra empty line.
  if (!line.empty() || !segments.empty()) end_line();
  return out;
}

// Each scanned error gives one result, even when no rule places it; question and field are either
// both set or both empty. Line and context come from the "l." line whichever rule succeeds, so an
// error can have a line number and no question.
std::vector<LatexErrorLocation> locate_latex_errors(std::string_view log, const DocumentSourceMap& map,
                                                    const models::QuestionSet& set) {
  std::vector<LatexErrorLocation> out;
  for (const auto& e : scan_errors(log)) {
    LatexErrorLocation loc;
    std::string_view msg = e.bang;
    while (!msg.empty() && msg.front() == '!') msg.remove_prefix(1);
    loc.message = std::string(util::trim_ws(msg));
    loc.context = e.l_line;
    if (e.l_line) loc.line = line_number_of(*e.l_line);
    loc.macro = undefined_macro(e);
    auto place = place_by_line(e, map);
    if (!place) place = place_by_argument(e, set);
    if (!place) place = place_by_runaway(e, set);
    if (place) {
      loc.question = place->question;
      loc.field = place->field;
    }
    out.push_back(std::move(loc));
  }
  return out;
}

// The first entry whose text occurs anywhere in the message wins, so an entry with a narrower text
// must stand before a broader one that it contains. The result points to static storage and may
// outlive the message.
std::optional<std::string_view> latex_error_gloss(std::string_view message) {
  struct Gloss {
    std::string_view tex, french;
  };
  static constexpr Gloss kGlosses[] = {
      {"File ended while scanning use of", "accolade non fermée"},
      {"Paragraph ended before", "accolade non fermée"},
      {"Runaway argument", "accolade non fermée"},
      {"Missing } inserted", "accolade fermante manquante"},
      {"Extra }, or forgotten", "accolade fermante en trop ou $ oublié"},
      {"Missing $ inserted", "formule mathématique mal ouverte ou mal fermée ($ manquant)"},
      {"Display math should end with $$", "formule centrée mal fermée"},
      {"Missing number", "nombre attendu"},
      {"Illegal unit of measure", "unité de longueur attendue (cm, pt, ...)"},
      {"Misplaced alignment tab character &", "caractère & hors d'un tableau"},
      {"Double superscript", "double exposant (mettez des accolades)"},
      {"Double subscript", "double indice (mettez des accolades)"},
      {"LaTeX Error: \\begin{", "environnement mal fermé"},
      {"Extra alignment tab", "trop de colonnes dans une ligne de tableau"},
  };
  for (const auto& g : kGlosses)
    if (message.find(g.tex) != std::string_view::npos) return g.french;
  return std::nullopt;
}

std::vector<std::string> latex_error_lines(const std::vector<LatexErrorLocation>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) {
    // The question first, in French, where the error's place and kind are known; TeX's lines below.
    if (e.question)
      if (auto gloss = latex_error_gloss(e.message)) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, *e.question);
        out.push_back("Question " + std::string(buf, r.ptr) + " : " + std::string(*gloss));
      }
    std::string line = "! " + e.message;
    // The macro comes first, then the question with its field, joined by commas; the brackets are
    // left out when neither is known.
    std::vector<std::string> about;
    if (e.macro) about.push_back("commande " + *e.macro);
    if (e.question) {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, *e.question);
      std::string q = "question " + std::string(buf, r.ptr);
      if (e.field) q += ", " + std::string(field_label(*e.field));
      about.push_back(std::move(q));
    }
    if (!about.empty()) {
      line += " (";
      for (std::size_t i = 0; i < about.size(); ++i) line += (i ? ", " : "") + about[i];
      line += ")";
    }
    out.push_back(std::move(line));
    if (e.context) out.push_back(*e.context);
  }
  return out;
}

// With an empty map and an empty set no rule can place an error, so these lines name no question
// and have no French line before them.
std::vector<std::string> latex_error_lines(std::string_view log) {
  return latex_error_lines(locate_latex_errors(log, DocumentSourceMap{}, models::QuestionSet{}));
}

nlohmann::ordered_json to_ordered_json(const LatexErrorLocation& e) { return json::write_fields(e, location_fields); }
nlohmann::json to_json_value(const LatexErrorLocation& e) { return json::to_generic(to_ordered_json(e)); }

}  // namespace vz::latex
