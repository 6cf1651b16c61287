// Whether a compiled PDF still shows its stored series.
#include "core/models/series_pdf.hpp"

#include <map>
#include <vector>
#include <system_error>


#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/sha256.hpp"

namespace fs = std::filesystem;

namespace vz::models {
namespace {

// Tells whether a PDF still matches its series by comparing fingerprints. Each form of a series is
// first reduced to a map from question number to four texts, then hashed the same way, so equal
// content gives equal fingerprints whatever its form. record_pdf_series stores the fingerprint in
// a small file whose place is derived from the PDF's path, and pdf_outdated reads it back and
// compares. The map holds pointers only, so the source questions must outlive the hashing.
struct Printed {
  const std::string* enonce;
  const std::string* reponse;
  const std::string* details;
  const std::string* theme;
};


// Each text with its length before it, so no two lists of texts give the same bytes.
std::string fingerprint_of(const std::map<std::uint64_t, Printed>& numbered) {
  std::string text;
  auto field = [&](const std::string& s) {
    // The texts "ab", "c" become "2:ab1:c", while "a", "bc" become "1:a2:bc".
    text += std::to_string(s.size());
    text += ':';
    text += s;
  };
  for (const auto& [n, q] : numbered) {
    // Empty questions add nothing, so padding a series with them keeps its fingerprint. The
    // numbers of the others are hashed, so moving a question to another slot changes it.
    if (q.enonce->empty() && q.reponse->empty() && q.details->empty() && q.theme->empty()) continue;
    text += std::to_string(n);
    text += '|';
    field(*q.enonce);
    field(*q.reponse);
    field(*q.details);
    field(*q.theme);
  }
  return util::sha256_hex(text);
}

}  // namespace

std::string printed_fingerprint(const QuestionSetJson& set) {
  std::map<std::uint64_t, Printed> numbered;
  // Keys that are not question numbers are skipped. Byte order puts "question10" before
  // "question2"; the numeric map restores 2 before 10, as in the list forms.
  for (const auto& [key, q] : set.questions)
    if (auto n = parse_question_key(key)) numbered.emplace(*n, Printed{&q.enonce, &q.reponse, &q.details, &q.theme});
  return fingerprint_of(numbered);
}

std::string printed_fingerprint(const std::vector<SingleQuestion>& questions) {
  std::map<std::uint64_t, Printed> numbered;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const auto& q = questions[i];
    numbered.emplace(i + 1, Printed{&q.enonce, &q.reponse, &q.details, &q.theme});
  }
  return fingerprint_of(numbered);
}

std::string printed_fingerprint(const EvaluationDto& evaluation) {
  static const std::string kNone;
  std::map<std::uint64_t, Printed> numbered;
  for (std::size_t i = 0; i < evaluation.questions.size(); ++i) {
    const auto& q = evaluation.questions[i];
    // Absent details point at kNone and so hash like empty ones.
    numbered.emplace(i + 1, Printed{&q.enonce, &q.reponse, q.details ? &*q.details : &kNone, &q.theme});
  }
  return fingerprint_of(numbered);
}

// For base/pdf/2025/09/x.pdf the walk upwards collects 09, then 2025, and the reversed loop
// rebuilds base/tex/2025/09/x.series. With no "pdf" folder above it, the record sits beside the
// PDF.
fs::path pdf_series_record(const fs::path& pdf) {
  fs::path leaf = pdf.filename();
  leaf.replace_extension(".series");
  // The folders below the nearest "pdf" one (a session's YYYY/MM), kept under "tex".
  std::vector<fs::path> below;
  for (fs::path at = pdf.parent_path(); at.has_filename(); at = at.parent_path()) {
    if (at.filename() == "pdf") {
      fs::path record = at.parent_path() / "tex";
      for (auto it = below.rbegin(); it != below.rend(); ++it) record /= *it;
      return record / leaf;
    }
    below.push_back(at.filename());
  }
  return pdf.parent_path() / leaf;
}

std::expected<void, std::string> record_pdf_series(const fs::path& pdf, const std::string& fingerprint) {
  const fs::path record = pdf_series_record(pdf);
  std::error_code ec;
  // Folders that already exist are not an error here.
  fs::create_directories(record.parent_path(), ec);
  if (ec) return std::unexpected("Impossible de créer le dossier tex : " + ec.message());
  return util::write_file_atomic(record, fingerprint);
}

namespace {

// The PDF has a record and it is not `fingerprint`.
bool recorded_otherwise(const fs::path& pdf, const std::string& fingerprint) {
  auto recorded = util::read_regular_file(pdf_series_record(pdf));
  // Without a readable record there is nothing to compare, so the PDF is not reported as outdated;
  // an empty record counts the same.
  if (!recorded) return false;
  // Trailing spaces and line ends are stripped next, as the hex hash has none and they would make
  // an equal record look different.
  std::string text = std::move(*recorded);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return false;
  return text != fingerprint;
}

}  // namespace

bool pdf_outdated(const fs::path& pdf, const QuestionSetJson& set) {
  return recorded_otherwise(pdf, printed_fingerprint(set));
}

bool pdf_outdated(const fs::path& pdf, const EvaluationDto& evaluation) {
  return recorded_otherwise(pdf, printed_fingerprint(evaluation));
}

}  // namespace vz::models
