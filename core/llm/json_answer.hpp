#pragma once
// Recovering one JSON value from what a chat model wrote when it was asked for JSON.
//
//   auto v = vz::llm::parse_llm_json(answer->content);
//   if (!v) return std::unexpected(v.error());   // "Impossible d'extraire un JSON valide de la reponse : ..."
//   std::string enonce = v->value("enonce", "");
//
// parse_llm_json tries, in order, a few candidate texts and takes the first that reads as JSON, as it is
// or once repaired (clean_json):
//   1. the content of the first Markdown fence ("```" or "```json", up to the next "```"; one line feed
//      before the closing fence is dropped);
//   2. the first bracketed value of that fence content (for fences labelled "JSON", "javascript", ...);
//   3. the bracketed values of the whole answer, in order: from the first "{" or "[" (whichever comes
//      first) to its matching bracket, strings and escapes respected, then the next one after it (at most
//      16 tries), so a top-level array of objects, an object followed by remarks holding braces and an
//      object after a LaTeX fragment are all found; then the span from the first opening bracket to the
//      last closing bracket of the same kind (for values whose brackets do not balance);
//   4. the whole answer trimmed.
// Every candidate loses its control characters first (strip_control_chars) and has the single
// backslashes of its LaTeX commands doubled (escape_latex_backslashes). Reading is strict JSON with
// at most 128 levels of nesting. Failure: "Impossible d'extraire un JSON valide de la reponse : " followed
// by the first 120 characters (Unicode scalar values) of the answer with surrounding white space removed.
// Linear in the answer's length; no regular expression.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vz::llm {

std::expected<nlohmann::json, std::string> parse_llm_json(std::string_view answer);

// The first value of the same candidates that `accept` takes (an object holding the fields asked
// for), so a sample object in the model's prose is passed over; nullopt when none is taken.
std::optional<nlohmann::json> find_llm_json(std::string_view answer,
                                            const std::function<bool(const nlohmann::json&)>& accept);

// Doubles, inside JSON strings, a backslash that begins a LaTeX command rather than a JSON escape:
// one followed by a character JSON does not escape ("\dfrac", "\sqrt", "\{"), "\b", "\f", "\r",
// "\t" followed by a letter ("\frac", "\times"), "\u" without four hexadecimal digits, and "\n"
// followed by a LaTeX command name ("\neq"; "\ne", "\ni", "\nu" only between dollars). "\n"
// before a word stays a line break; doubled backslashes and the other escapes are kept.
std::string escape_latex_backslashes(std::string_view candidate);

// The first candidate of the list above (fence content, else first bracketed value, else the trimmed
// answer), control characters removed. Never fails.
std::string extract_json(std::string_view answer);

// Repairs a candidate, touching only what lies outside JSON strings except for control characters:
// raw control characters inside strings are escaped (line feed as \n, carriage return \r, tab \t,
// others \u00XX); outside strings a comma before "}" or "]" is dropped and a bare key (letters, digits,
// "_", after "{" or ",", followed by ":") is quoted. Returns the repaired text when it reads as JSON.
std::optional<std::string> clean_json(std::string_view candidate);

// Removes U+0000-U+001F (tab, line feed and carriage return excepted) and U+007F-U+009F; invalid UTF-8
// becomes U+FFFD first.
std::string strip_control_chars(std::string_view text);

}  // namespace vz::llm
