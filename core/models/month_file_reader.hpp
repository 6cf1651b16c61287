#pragma once
// The month files as the program writes them, read straight into records: one pass over the text,
// each string decoded once into its field, no tree in between. A month file holds thousands of
// long statements, answers and details, and the views read every file of a school year.
//
//   if (auto db = vz::models::read_plain_month_file(text)) ...   // else: read it the general way
//   if (auto sum = vz::models::summarize_plain_month_file(text)) ...  // its counts, texts skipped
//
// Only the plain form is taken: an object of series, each with "classe", "date" and "questions"
// once (and at most once an "origin" text and a "drawn_from" object of texts), each question with its four texts, an optional "prompt" and an optional "sty_source" text, strings valid UTF-8.
// Anything else (an error, a key given twice, another key, another kind of value, a byte-order mark,
// \u0000) answers nothing and read_monthly_database reads the text with the strict reader, whose
// answer (records or error text) is the one that holds. What this reader answers is what the strict
// reader answers for the same text.
#include <optional>
#include <string_view>

#include "core/models/month_file_cache.hpp"
#include "core/models/monthly_database.hpp"

namespace vz::models {

std::optional<MonthlyDatabase> read_plain_month_file(std::string_view text);
// The counts of the same texts, read in the same pass without keeping the series' texts: for every
// text, what summarize_month gives of read_plain_month_file's records (nothing when it gives none).
std::optional<MonthSummary> summarize_plain_month_file(std::string_view text);

}  // namespace vz::models
