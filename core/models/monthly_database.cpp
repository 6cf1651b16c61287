/*
 * Reads, changes and writes the JSON file that holds a class folder's series for one month, and
 * names or picks series inside it. Text from disk goes through read_monthly_database into a map
 * sorted by identifier. load_monthly_database stops there for look-ups, whereas
 * update_monthly_database holds a path lock while it reads, lets the caller change the map and
 * writes the whole file back. next_series_id and find_series work on a map already loaded and
 * touch no file, so a new identifier should be chosen inside the change callback, while that map
 * is still current.
 */
#include "core/models/monthly_database.hpp"

#include <algorithm>
#include <system_error>

#include "core/json/writer.hpp"
#include "core/models/naming.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/levels.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/month_file_reader.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::models {

namespace {

std::string two_digits(unsigned v) {
  std::string s = json::number_text(static_cast<std::uint64_t>(v));
  return s.size() < 2 ? "0" + s : s;
}

bool is_level_code(std::string_view name) {
  return std::find(util::kLevels.begin(), util::kLevels.end(), name) != util::kLevels.end();
}

// Reads the file's text: a missing file gives nothing; the error is the reader's system text.
std::expected<std::optional<std::string>, std::string> read_existing(const std::filesystem::path& file) {
  std::error_code ec;
  auto st = std::filesystem::status(file, ec);
  // A missing file can be reported through ec as well as through st, so that one error is let
  // through and the exists test turns it into an empty optional. Other errors stop here, which
  // keeps update_monthly_database from taking an inaccessible file for a new one.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
  if (!std::filesystem::exists(st)) return std::optional<std::string>{};
  auto text = util::read_regular_file(file);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

bool is_filled_series(const QuestionSetJson& set) {
  for (const auto& [key, q] : set.questions)
    if (!util::is_blank(q.enonce)) return true;
  return false;
}

std::expected<SeriesMonth, std::string> series_month(std::string_view date) {
  auto d = util::parse_dd_mm_yyyy(date);
  if (!d) return std::unexpected(std::string(kSaveDateError));
  return SeriesMonth{json::number_text(static_cast<std::int64_t>(d->year)), two_digits(d->month)};
}

std::expected<SeriesMonth, std::string> canonical_series_month(std::string_view date) {
  auto d = util::parse_dd_mm_yyyy(date);
  // Formatting the parsed date again and comparing it with the input refuses spellings the parser
  // tolerates: "1_9_2025" parses, but comes back as "01_09_2025". The year range is tested apart,
  // so four digits do not depend on the formatter.
  if (!d || d->year < 1000 || d->year > 9999 || util::format_dd_mm_yyyy(*d) != date)
    return std::unexpected(std::string(kSaveDateError));
  return series_month(date);
}

std::string monthly_database_file_name(const SeriesMonth& m) { return "database_" + m.year + "_" + m.month + ".json"; }

std::filesystem::path monthly_database_path(const std::filesystem::path& class_folder, const SeriesMonth& m) {
  return class_folder / "database" / monthly_database_file_name(m);
}

namespace {

// What Windows-1252 gives the bytes 0x80 to 0x9F (the five it leaves undefined keep their Latin-1 value).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::expected<MonthlyDatabase, std::string> read_utf8_month_file(std::string_view text) {
  if (auto db = read_plain_month_file(text)) return std::move(*db);
  return json::read_text_as<MonthlyDatabase>(text);
}

}  // namespace

std::string month_file_text_from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  // The loop variable is unsigned so that bytes from 0x80 up stay positive and can index the
  // table. Byte 0x80 takes entry 0, U+20AC; byte 0xE9 skips the table and becomes U+00E9.
  for (unsigned char c : bytes) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else util::append_utf8(out, c < 0xA0 ? kWindows1252High[c - 0x80] : static_cast<char32_t>(c));
  }
  return out;
}

std::expected<MonthlyDatabase, std::string> read_monthly_database(std::string_view text) {
  // A text the one-pass reader takes is UTF-8 (it checks every string and takes nothing else but
  // ASCII), so the whole text need not be checked first.
  if (auto db = read_plain_month_file(text)) return std::move(*db);
  // Valid UTF-8 must not be decoded again as Windows-1252, which would turn each accented letter
  // into several characters. Malformed JSON in UTF-8 therefore fails here with the parser's error.
  if (util::is_valid_utf8(text)) return json::read_text_as<MonthlyDatabase>(text);
  return read_utf8_month_file(month_file_text_from_latin1(text));
}

std::string write_monthly_database(const MonthlyDatabase& db) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (const auto& [id, s] : db) o[id] = to_ordered_json(s);
  return json::to_file_text(o);
}

std::string next_series_id(const MonthlyDatabase& db, std::string_view date, std::string_view classe) {
  return next_series_id(db, date, classe, {});
}

std::string next_series_id(const MonthlyDatabase& db, std::string_view date, std::string_view classe,
                           const std::set<std::string, std::less<>>& taken) {
  std::string suffix = "_" + std::string(date) + "_" + std::string(classe);
  std::string base = "ZR" + suffix;
  if (!db.contains(base) && !taken.contains(base)) return base;
  // The unnumbered identifier counts as number 1, so the first numbered one is ZR2. With the base,
  // ZR2 and ZR5 in use the result is ZR6: gaps are not filled. 64 bits leave room to add 1 to the
  // largest 32-bit number.
  std::uint64_t highest = 1;
  auto count = [&](const std::string& id) {
    if (id == base || id.size() < suffix.size() || !std::string_view(id).ends_with(suffix)) return;
    std::string_view head(id.data(), id.size() - suffix.size());
    if (head.size() < 3 || !head.starts_with("ZR")) return;
    if (auto n = parse_u32_number(head.substr(2))) highest = std::max<std::uint64_t>(highest, *n);
  };
  for (const auto& [id, s] : db) count(id);
  for (const auto& id : taken) count(id);
  return "ZR" + json::number_text(highest + 1) + suffix;
}

std::optional<std::string> folder_level(const std::filesystem::path& class_folder) {
  std::string name = util::utf8_lossy(class_folder.filename().string());
  // A path ending in a separator has an empty filename, so the name comes from the parent: "x/6A/"
  // gives "6A".
  if (name.empty()) name = util::utf8_lossy(class_folder.parent_path().filename().string());
  if (is_level_code(name)) return name;
  return std::nullopt;
}

bool series_listed_for_class(std::string_view series_class, std::string_view classe,
                             const std::optional<std::string>& level_of_folder) {
  // The prefix test runs one way: asking for "6A" lists a series of "6A2", while asking for "6A2"
  // does not list one of "6A" on that ground.
  return is_level_code(classe) || series_class.empty() || series_class.starts_with(classe) ||
         (level_of_folder && *level_of_folder == series_class);
}

bool series_listed_for_class(const QuestionSetJson& s, std::string_view classe,
                             const std::optional<std::string>& level_of_folder) {
  return series_listed_for_class(std::string_view(s.classe), classe, level_of_folder);
}

namespace {

// The series was made for this class: its own class, or the whole level (empty class, the folder's
// level, or a level asked for).
bool series_of_class(const QuestionSetJson& s, std::string_view classe, const std::optional<std::string>& level) {
  // Equality here, where the listing rule takes a prefix: a choice by date for "6A" must not fall
  // on a series of "6A2".
  return is_level_code(classe) || s.classe == classe || s.classe.empty() || (level && *level == s.classe);
}

}  // namespace

std::expected<QuestionSetJson, std::string> find_series(const MonthlyDatabase& db, std::string_view classe,
                                                        std::string_view date,
                                                        const std::optional<std::string>& zr_id,
                                                        const std::optional<std::string>& level_of_folder) {
  if (zr_id) {
    // A given identifier is final: when it is absent or not listed for the class, the search by
    // date is not tried instead.
    auto it = db.find(*zr_id);
    if (it == db.end() || !series_listed_for_class(it->second, classe, level_of_folder))
      return std::unexpected("Série '" + *zr_id + "' non trouvée dans la database");
    return it->second;
  }
  std::string d(date), c(classe);
  for (const std::string& id : {"ZR_" + d + "_" + c, "ZR_" + c + "_" + d})
    if (auto it = db.find(id); it != db.end()) return it->second;
  std::string needle = "_" + d;
  const QuestionSetJson* best = nullptr;
  std::uint32_t best_n = 0;
  for (const auto& [id, s] : db) {
    if (id.find(needle) == std::string::npos) continue;
    if (!series_of_class(s, classe, level_of_folder)) continue;
    std::uint32_t n = parse_session_number(id);
    // The !best test lets in an identifier whose number reads as 0. Numbers are compared as
    // values, so ZR12 beats ZR9 although it sorts before it; on a tie the first in byte order
    // stays.
    if (!best || n > best_n) {
      best = &s;
      best_n = n;
    }
  }
  if (!best) return std::unexpected("Série non trouvée pour " + c + " / " + d);
  return *best;
}

std::expected<MonthlyDatabase, std::string> load_monthly_database(const std::filesystem::path& file) {
  auto text = read_existing(file);
  if (!text) return std::unexpected("Erreur lecture database: " + text.error());
  if (!*text) return std::unexpected("Erreur lecture database: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
  auto db = read_monthly_database(**text);
  if (!db) return std::unexpected("Erreur parsing database: " + db.error());
  return db;
}

std::expected<std::string, std::string> update_monthly_database(const std::filesystem::path& file,
                                                                const DatabaseChange<std::string>& change) {
  // The guard lives until the function returns, so change runs under the lock too, and no other
  // update of the same path can slip between the read and the write and lose an entry.
  util::PathLock guard = util::lock_path(file);
  MonthlyDatabase db;
  auto text = read_existing(file);
  if (!text) return std::unexpected("Erreur lecture database: " + text.error());
  if (*text) {
    auto parsed = read_monthly_database(**text);
    if (!parsed) {
      std::string where = util::path_display(file);
      util::logger(log_target::kQuestions)->warn("Database JSON invalide ({}), fichier conserve, enregistrement refuse: {}", where,
                                     parsed.error());
      return std::unexpected("Database JSON invalide (" + where + ") : le fichier n'est pas remplacé: " +
                             parsed.error());
    }
    db = std::move(*parsed);
  }
  auto result = change(db);
  if (!result) return result;
  auto w = util::write_file_atomic(file, write_monthly_database(db));
  // Called before w is tested, so it runs after a failed write as well. The text returned by
  // change reaches the caller only once the file is written.
  forget_month_file(file);
  if (!w) return std::unexpected("Erreur d'écriture: " + w.error());
  return result;
}

}  // namespace vz::models
