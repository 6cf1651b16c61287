#pragma once
// Whether a compiled PDF still shows its series as the series is stored now.
//
// A PDF is built from a series; the series may be written again afterwards ("Forcer", "Tirer à
// nouveau", an edit in the generator): the PDF then shows questions the series no longer holds.
// Every compile that places a session's PDF records, beside its TeX file, the fingerprint of the
// printed texts it was built from (<folder>/tex/YYYY/MM/<stem>.series for <folder>/pdf/YYYY/MM/<stem>.pdf).
// A PDF is current when that record matches the series as stored now. A class test's sheet follows
// the same rule with the test's questions (<level>/evaluations/tex/<stem>.series for
// <level>/evaluations/pdf/<stem>.pdf): a question replaced or moved after the compile makes it outdated. The record travels with the
// class folder (a copy, a restore, a sync), and no clock is compared, so a restart or a copy that
// changes modification times changes nothing.
//
//   models::record_pdf_series(pdf, models::printed_fingerprint(set));   // after placing the PDF
//   if (models::pdf_outdated(pdf, stored_set)) ...                      // to compile again
//   models::record_pdf_series(sheet, models::printed_fingerprint(evaluation));
//   if (models::pdf_outdated(sheet, stored_evaluation)) ...
//
// A PDF without a record (compiled before records were kept, or placed by hand) is taken as current:
// nothing tells it is not, and a teacher's older folders keep their state.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/models/evaluation.hpp"
#include "core/models/question_set.hpp"

namespace vz::models {

// The SHA-256 (hex) of the printed texts of the questions by number: statement, answer, details and
// theme of each question that has one of them. The stored form (keys "question1", ...) and the list
// form (position i is number i + 1) of the same questions give the same fingerprint.
std::string printed_fingerprint(const QuestionSetJson& set);
std::string printed_fingerprint(const std::vector<SingleQuestion>& questions);
// A class test's questions in the order its sheet prints them (position i is number i + 1).
std::string printed_fingerprint(const EvaluationDto& evaluation);

// The record beside the TeX file: the PDF's path with its nearest folder named "pdf" read as "tex"
// and the extension ".series" (<folder>/tex/YYYY/MM/<stem>.series for <folder>/pdf/YYYY/MM/<stem>.pdf);
// beside the PDF when no folder on its path is named "pdf".
std::filesystem::path pdf_series_record(const std::filesystem::path& pdf);
// Writes the record of a PDF just placed (atomically; its tex folder is created when missing).
std::expected<void, std::string> record_pdf_series(const std::filesystem::path& pdf, const std::string& fingerprint);
// The PDF has a record and it differs from the series' fingerprint.
bool pdf_outdated(const std::filesystem::path& pdf, const QuestionSetJson& set);
bool pdf_outdated(const std::filesystem::path& pdf, const EvaluationDto& evaluation);

}  // namespace vz::models
