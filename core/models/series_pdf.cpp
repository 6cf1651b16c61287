// Whether a compiled PDF still shows its stored series.
#include "core/models/series_pdf.hpp"

#include <map>
#include <system_error>


#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/sha256.hpp"

namespace fs = std::filesystem;

namespace vz::models {
namespace {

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
    text += std::to_string(s.size());
    text += ':';
    text += s;
  };
  for (const auto& [n, q] : numbered) {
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

fs::path pdf_series_record(const fs::path& pdf) {
  const fs::path month = pdf.parent_path();
  const fs::path folder = month.parent_path().parent_path().parent_path();
  fs::path leaf = pdf.filename();
  leaf.replace_extension(".series");
  return folder / "tex" / month.parent_path().filename() / month.filename() / leaf;
}

std::expected<void, std::string> record_pdf_series(const fs::path& pdf, const std::string& fingerprint) {
  const fs::path record = pdf_series_record(pdf);
  std::error_code ec;
  fs::create_directories(record.parent_path(), ec);
  if (ec) return std::unexpected("Impossible de créer le dossier tex : " + ec.message());
  return util::write_file_atomic(record, fingerprint);
}

bool pdf_outdated(const fs::path& pdf, const QuestionSetJson& set) {
  auto recorded = util::read_regular_file(pdf_series_record(pdf));
  if (!recorded) return false;
  std::string text = std::move(*recorded);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return false;
  return text != printed_fingerprint(set);
}

}  // namespace vz::models
