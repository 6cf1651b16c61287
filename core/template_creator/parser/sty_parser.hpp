#pragma once
// Question template files (.sty): sections separated by "%%" (version count, variables, statement
// "%court", details "%help", multiple-choice part "%qcm", answer, theme, HTML text, header "%header").
//
//   auto t = vz::template_creator::parse_sty_template(text);   // std::expected<StyTemplate, std::string>
//   std::string again = write_sty_template(*t);
//
// The variables section is kept as it was written (StyTemplate::variables_text): the declarations
// are read from it and never rewritten in another form.
//
// The two are lossless together: write(parse(write(t))) == write(t) for every record, so a template
// saved any number of times is byte-identical to one saved once. To keep it so, the writer writes
// every text the way the reader gives it back (trimmed; a blank optional part left out), breaks any
// "%%" inside a text as "%{}%" (LaTeX reads both alike; "%%" would cut the section), and the reader
// takes back the four spaces the writer puts before every further line of the statement, details
// and multiple-choice text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/template_creator/parser/variable_parser.hpp"

namespace vz::template_creator {

inline constexpr std::uint32_t kDefaultVersionCount = 30;

struct StyTemplate {
  std::uint32_t version_count = kDefaultVersionCount;
  std::vector<TemplateVariable> variables;
  std::vector<ArithmeticNumber> arithmetic_numbers;
  // The variables section as the teacher wrote it (see variables_section): what the file keeps, so
  // that opening and saving a template never changes a declaration. `variables` and
  // `arithmetic_numbers` are read from it. None: the section is written from the records (a new
  // template, one made by a program).
  std::optional<std::string> variables_text;
  std::string statement;
  std::string details;
  std::optional<std::string> qcm;
  std::string answer;
  std::string theme;
  std::optional<std::string> html;
  std::optional<std::string> header;
  bool operator==(const StyTemplate&) const = default;
};

// Error: "Format invalide: N sections trouvees, minimum 6 attendues. Le fichier doit contenir des
// sections separees par %%".
std::expected<StyTemplate, std::string> parse_sty_template(std::string_view text);

std::string write_sty_template(const StyTemplate& t);

// The variables section of the editor's text as the file keeps it: the blank lines at both ends
// left out, every other line as typed. The writer puts four spaces before each line (but the lines
// of a block after its first: one opening with a tab, a closing ")"), which the reader takes back,
// so the text read from a file is the text written into it.
std::string variables_section(std::string_view typed);

// The example template of a new file: variables a and b ("1<=x<10 int"), "Calculer $\a + \b$".
StyTemplate example_template(std::string theme);

}  // namespace vz::template_creator
