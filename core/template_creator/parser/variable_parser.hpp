#pragma once
// Variable declarations of a question template (its variables section): `\def` declarations in braces
// ("\def\a{1<=x<10 int x!=5}"), list declarations in brackets ("\def\c[rouge, vert]") and
// `ArithmeticNumber(...)` blocks.
//
//   auto parsed = vz::template_creator::parse_variables(section);   // never fails
//   for (auto& v : parsed.variables) text += format_variable(v);      // one declaration per variable
//
// Writing then reading a declaration gives the same variable back (see format_variable): a range keeps
// its signs, "100<=x<1000" is written back as it was and never draws 1000; "2<=x<=19" draws 19. A range
// written without "=" on a side ("1<x<10") excludes that end. A range typed with spaces around its
// signs ("100 <= x < 1000") or with a decimal comma ("0,5<=x<=2,5") reads as the teacher meant it
// (read_as_typed); what still reads otherwise than it is written is told by declaration_problems.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::template_creator {

enum class VariableType { Int, Float, Frac, List };

// "int", "float", "frac", "list".
std::string_view type_word(VariableType t);

struct BoundConstraint {
  std::string variable;  // the other variable
  std::string op;        // "<", "<=", ">", ">="
  bool operator==(const BoundConstraint&) const = default;
};

struct TemplateVariable {
  std::string name;
  std::vector<double> excluded_values;
  std::vector<std::string> excluded_variables;
  std::vector<BoundConstraint> bound_constraints;
  std::optional<std::vector<std::string>> list_values;
  double min = 0;
  double max = 100;
  // A strict end of the range ("100<=x<1000": 1000 is never drawn); "<=" draws the end.
  bool min_strict = false;
  bool max_strict = false;
  std::uint8_t decimales_g = 0;
  std::uint8_t decimales_d = 0;
  VariableType variable_type = VariableType::Int;
  // The comment lines right above the declaration ("% prix unitaire"), without their indentation,
  // one per line; written back above it.
  std::string comment;
  bool operator==(const TemplateVariable&) const = default;
};

struct ArithmeticNumber {
  std::string name = "arith";
  std::vector<std::uint64_t> allowed_generators{2, 3, 5, 7, 11, 13, 17, 19};
  std::uint64_t inf = 1;
  std::uint64_t sup = 1000;
  std::uint8_t prime_length_min = 2;
  std::uint8_t prime_length_max = 4;
  bool operator==(const ArithmeticNumber&) const = default;
};

struct ParsedVariables {
  std::vector<TemplateVariable> variables;             // declarations in braces, then list declarations
  std::vector<ArithmeticNumber> arithmetic_numbers;    // in text order
};

ParsedVariables parse_variables(std::string_view text);

// The comment lines of `text` right above the line where position `at` stands (see
// TemplateVariable::comment), none starting before `floor` (the end of the declaration before);
// plain text only: a line holding a backslash, brace, bracket or parenthesis ends the comment.
// Empty when there are none.
std::string comment_above(std::string_view text, std::size_t at, std::size_t floor = 0);

// The content of a declaration in braces as the teacher typed it, put in the form the tokens are read
// in: white space beside a comparison sign is dropped ("100 <= x < 1000" is the range 100<=x<1000,
// "x != 5" the exclusion x!=5) and a comma between two digits is a decimal point ("0,5<=x<=2,5").
std::string read_as_typed(std::string_view content);

// A declaration in braces that would not draw what its text says, with the reason in French: a token
// the parser drops ("x<=5", "décimal", "a!=3", "decimalesG 2"), a range without its two signs, no range
// at all (the variable would draw from 0 to 100), a low bound above the high one, decimal bounds for
// an int or frac variable (typed without float). `line` counts from 1 where the declaration starts;
// `declaration` is its text. Empty when every declaration reads as written.
struct DeclarationProblem {
  std::size_t line;
  std::string declaration;
  std::string reason;
  bool operator==(const DeclarationProblem&) const = default;
};
std::vector<DeclarationProblem> declaration_problems(std::string_view text);

// "int"/"entier"/"integer", "reel"/"float"/"decimal", "frac"/"fraction", "list"/"liste", any case.
std::optional<VariableType> parse_variable_type(std::string_view word);

// The declaration text of a variable, e.g. "\def\a{1<=x<=10 int x!=5 x!=\b x<\c}" or "\def\c[rouge, vert]";
// the range is written with the signs it was read with ("1<=x<10" stays so).
// Pieces that the parser could not read back as they are (a list value holding "," or "]", an excluded
// variable holding white space or "}", a piece that would read as a declaration or block of its own)
// are left out. A list variable without values keeps a readable form: "\def\c[ ]" for an empty list,
// the braces form with the word "list" when it has no list at all.
std::string format_variable(const TemplateVariable& v);

// The seven-line block text (four spaces, "ArithmeticNumber(", tab-indented parameters, ")"), ending
// with a line feed.
std::string arithmetic_block_text(const ArithmeticNumber& a);

ArithmeticNumber default_arithmetic_number();
TemplateVariable int_variable(std::string name, double min, double max);
TemplateVariable list_variable(std::string name, std::vector<std::string> values);

}  // namespace vz::template_creator
