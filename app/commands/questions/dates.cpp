// The generated-dates listing: years, months, then the series of one month.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/commands/questions/internal.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/month_files.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/naming.hpp"
#include "core/models/planning.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"
#include "core/util/read_file.hpp"

namespace vz::questions {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::string_view kPrefix = "database_";
constexpr std::string_view kSuffix = ".json";

// Newest first: by number, then (equal numbers, texts that are not numbers) by text, descending.
bool newer_label(const std::string& a, const std::string& b) {
  auto na = models::parse_u32_number(a), nb = models::parse_u32_number(b);
  std::uint64_t va = na ? *na + 1ull : 0, vb = nb ? *nb + 1ull : 0;
  if (va != vb) return va > vb;
  return a > b;
}

std::expected<std::vector<std::string>, std::string> database_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected("Erreur lecture dossier database: " + error_text(ec));
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = util::utf8_lossy(it->path().filename().string());
    if (name.starts_with(kPrefix) && name.ends_with(kSuffix) && name.size() >= kPrefix.size() + kSuffix.size())
      names.push_back(std::move(name));
  }
  return names;
}

// The records of a month file through the month-file cache; null (and a warning saying why) when
// the file cannot be read or does not parse.
const models::IndexedMonth* month_records(models::MonthFiles& files, const fs::path& file) {
  if (const models::IndexedMonth* db = files.indexed_file(file)) return db;
  auto text = util::read_regular_file(file);
  if (!text) {
    log()->warn("Impossible de lire {}: {} - retour liste vide", shown(file), text.error());
    return nullptr;
  }
  if (auto db = models::read_monthly_database(*text); !db)
    log()->warn("JSON corrompu dans {}: {} - retour liste vide", shown(file), db.error());
  return nullptr;
}

AvailableDatesResult labels_result(std::string type, std::set<std::string> labels, bool years) {
  std::vector<std::string> sorted(labels.begin(), labels.end());
  std::stable_sort(sorted.begin(), sorted.end(), newer_label);
  AvailableDatesResult r{std::move(type), {}};
  for (auto& l : sorted) {
    AvailableDateItem item;
    item.shape = years ? AvailableDateItem::Shape::Year : AvailableDateItem::Shape::Month;
    (years ? item.year : item.month) = std::move(l);
    r.items.push_back(std::move(item));
  }
  return r;
}

// The files of the folders a listing looks into (a month's pdf and tex folders): asking whether a
// series' PDF is there is then no file-system call. What it answers is what util::path_exists
// answers for the file: a link is followed, and a folder that cannot be listed (but perhaps
// searched) is asked file by file.
//
// A listing is kept between calls while the folder stays as it was listed (its inode, device,
// modification and change times: adding, removing or renaming an entry moves them), so a warm
// history only looks at each month's folders; a folder changed less than two seconds before it was
// listed is never kept (a change within the clock's tick could leave its times as they were).
class FolderFiles {
 public:
  class Listing {
   public:
    bool exists(const fs::path& folder, const std::string& name) const {
      if (unlistable_) return util::path_exists(folder / name);
      auto found = names_.find(name);
      if (found == names_.end()) return false;
      return !found->second || util::path_exists(folder / name);  // a link: where it leads must be there
    }

   private:
    friend class FolderFiles;
    struct NameHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view n) const { return std::hash<std::string_view>{}(n); }
    };
    std::unordered_map<std::string, bool, NameHash, std::equal_to<>> names_;  // name -> is a link
    bool unlistable_ = false;
  };

  // The listing of `folder`, valid for the life of this object.
  const Listing& of(const fs::path& folder) {
    auto it = listed_.find(folder.native());
    if (it == listed_.end()) it = listed_.emplace(folder.native(), kept_or_listed(folder)).first;
    return *it->second;
  }

 private:
  struct Identity {
    std::uint64_t inode = 0, device = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  static std::optional<Identity> identity_of(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return Identity{static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev), ns(st.st_mtim),
                    ns(st.st_ctim)};
  }
  struct Kept {
    std::mutex m;
    std::map<std::string, std::pair<Identity, std::shared_ptr<const Listing>>, std::less<>> listings;
  };
  static Kept& kept() {
    static Kept* k = new Kept;  // never destroyed: a reader thread may outlive main
    return *k;
  }
  // The folders kept at most (a few hundred bytes each): beyond, the kept listings start again.
  static constexpr std::size_t kMaxKept = 8192;
  static constexpr std::int64_t kSettledNs = 2'000'000'000;

  static std::shared_ptr<const Listing> kept_or_listed(const fs::path& folder) {
    const auto before = identity_of(folder);
    if (!before) return std::make_shared<const Listing>(list(folder));
    Kept& k = kept();
    {
      std::lock_guard lock(k.m);
      if (auto it = k.listings.find(folder.native()); it != k.listings.end() && it->second.first == *before)
        return it->second.second;
    }
    auto listing = std::make_shared<const Listing>(list(folder));
    const auto after = identity_of(folder);
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    if (!listing->unlistable_ && after && *after == *before && after->mtime_ns <= now - kSettledNs &&
        after->ctime_ns <= now - kSettledNs) {
      std::lock_guard lock(k.m);
      if (k.listings.size() >= kMaxKept) k.listings.clear();
      k.listings.insert_or_assign(folder.native(), std::pair{*after, listing});
    }
    return listing;
  }

  static Listing list(const fs::path& folder) {
    Listing l;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      l.unlistable_ = ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
      return l;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code tc;
      const bool link = it->is_symlink(tc) || tc;
      l.names_.emplace(it->path().filename().native(), link);
    }
    if (ec) {
      l.names_.clear();
      l.unlistable_ = true;
    }
    return l;
  }
  std::map<std::string, std::shared_ptr<const Listing>, std::less<>> listed_;
};

// A series' date as the listing takes it: DD_MM_YYYY, three parts between underscores of two, two
// and four characters.
bool listed_date_form(std::string_view d) {
  return d.size() == 10 && d[2] == '_' && d[5] == '_' && d.find('_', 6) == std::string_view::npos &&
         d.substr(0, 2).find('_') == std::string_view::npos && d.substr(3, 2).find('_') == std::string_view::npos;
}

// "DD_MM_YYYY" split in its three parts, or nothing.
std::optional<std::vector<std::string_view>> date_parts(const std::string& date) {
  return listed_date_form(date) ? std::optional(split_underscore(date)) : std::nullopt;
}

// Where a class's series are: its folder, then the folders its series were stored in before it
// existed (those holding a database folder), and the sessions a reuse rule fills from another class's
// series, which are the class's too. The month files read meanwhile stay in `files` for the listing.
struct ClassSources {
  std::vector<fs::path> folders;
  std::unique_ptr<models::MonthFiles> files;
  std::vector<shared::ClassSession> reused;
};

std::expected<ClassSources, std::string> class_sources(const std::string& generated_base, const std::string& classe) {
  auto base = checked_path(generated_base);
  if (!base) return std::unexpected(base.error());
  if (auto r = check_name_part(classe); !r) return std::unexpected(r.error());
  auto read = models::read_planning_direct(*base);
  const models::PlanningConfig* cfg =
      read.outcome == models::PlanningDirectRead::Outcome::Loaded ? &read.config : nullptr;
  ClassSources out;
  for (const fs::path& f : shared::class_read_folders(*base, classe, cfg))
    if (util::path_exists(f / "database")) out.folders.push_back(f);
  out.files = std::make_unique<models::MonthFiles>(*base);
  if (cfg) out.reused = shared::reused_class_sessions(*base, *cfg, classe, *out.files);
  return out;
}

// The series of one month of the class: its own folders' (a series kept in two folders once, from the
// first: `listed` holds the ids already listed, which the records of `files` and `reused` hold), then
// the sessions a reuse rule fills that month.
using ListedIds = std::unordered_set<std::string_view>;
void append_month_dates(const std::vector<fs::path>& folders, models::MonthFiles& files,
                        const std::vector<shared::ClassSession>& reused, const std::string& classe,
                        const std::string& year, const std::string& month, ListedIds& listed,
                        std::vector<AvailableDateItem>& out, FolderFiles& present) {
  for (const fs::path& folder : folders) {
    fs::path file = folder / "database" / (std::string(kPrefix) + year + "_" + month + std::string(kSuffix));
    if (!util::path_exists(file)) continue;
    const models::IndexedMonth* db = month_records(files, file);
    if (!db) continue;
    auto level = models::folder_level(folder);
    const fs::path pdfs = folder / "pdf" / year / month;
    // The record of the series a PDF shows (models::pdf_series_record): the PDF's name with
    // ".series", in the month's tex folder.
    const fs::path records = models::pdf_series_record(pdfs / "_.pdf").parent_path();
    const FolderFiles::Listing& pdf_files = present.of(pdfs);
    const FolderFiles::Listing* record_files = nullptr;
    for (const auto& counted : db->counted()) {
      if (!models::series_listed_for_class(std::string_view(counted.classe), classe, level)) continue;
      const auto& [id, series] = *counted.series;
      if (!listed_date_form(series.date)) continue;
      if (!listed.insert(id).second) continue;
      AvailableDateItem item;
      item.shape = AvailableDateItem::Shape::Date;
      item.date = series.date;
      item.filename = id;
      item.filledCount = counted.filled_questions;
      if (check_name_part(id)) {
        item.hasPartage = pdf_files.exists(pdfs, id + "_partage.pdf");
        if (pdf_files.exists(pdfs, id + ".pdf")) {
          // Without its record a PDF is never outdated: the record is read only when it is there.
          if (!record_files) record_files = &present.of(records);
          item.pdfOutdated = record_files->exists(records, id + ".series") && models::pdf_outdated(pdfs / (id + ".pdf"), series);
        }
      }
      for (const auto& r : reused)
        if (r.set_aside_folder == folder && std::find(r.set_aside.begin(), r.set_aside.end(), id) != r.set_aside.end())
          item.setAsideFor = ReusedFrom{r.source_class, r.source_label, r.id};
      out.push_back(std::move(item));
    }
  }
  for (const auto& r : reused) {
    auto parts = date_parts(r.set.date);
    if (!parts || (*parts)[2] != year || (*parts)[1] != month || !listed.insert(r.id).second) continue;
    AvailableDateItem item;
    item.shape = AvailableDateItem::Shape::Date;
    item.date = r.set.date;
    item.filename = r.id;
    item.filledCount = models::count_filled_questions(r.set);
    const fs::path pdfs = r.folder / "pdf" / year / month;
    item.hasPartage = check_name_part(r.id).has_value() && present.of(pdfs).exists(pdfs, r.id + "_partage.pdf");
    item.pdfOutdated = r.pdf_outdated;
    item.reusedFrom = ReusedFrom{r.source_class, r.source_label, r.id};
    out.push_back(std::move(item));
  }
}

// The series newest first by their dates (models::date_sort_key), series of one date in the order
// they were listed. Each date is read once, not at every comparison.
void sort_newest_first(std::vector<AvailableDateItem>& items) {
  std::vector<std::pair<models::DateSortKey, std::size_t>> order;
  order.reserve(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) order.emplace_back(models::date_sort_key(items[k].date), k);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<AvailableDateItem> sorted;
  sorted.reserve(items.size());
  for (const auto& [key, k] : order) sorted.push_back(std::move(items[k]));
  items = std::move(sorted);
}

}  // namespace

std::expected<AvailableDatesResult, std::string> list_available_dates(const std::string& generated_base,
                                                                      const std::string& classe,
                                                                      const std::optional<std::string>& year,
                                                                      const std::optional<std::string>& month) {
  auto sources = class_sources(generated_base, classe);
  if (!sources) return std::unexpected(sources.error());
  const auto& folders = sources->folders;
  const auto& reused = sources->reused;
  models::MonthFiles& files = *sources->files;
  if (folders.empty() && reused.empty()) return AvailableDatesResult{"years", {}};
  if (month && !year) return std::unexpected(std::string("Année requise si le mois est spécifié"));

  if (!year || !month) {
    std::set<std::string> labels;
    const std::string lead = year ? std::string(kPrefix) + *year + "_" : std::string();
    for (const fs::path& folder : folders) {
      auto names = database_names(folder / "database");
      if (!names) return std::unexpected(names.error());
      for (const auto& n : *names) {
        if (!year) {
          std::string_view mid = std::string_view(n).substr(kPrefix.size(), n.size() - kPrefix.size() - kSuffix.size());
          auto parts = split_underscore(mid);
          if (parts.size() == 2) labels.emplace(parts[0]);
        } else if (n.starts_with(lead) && n.size() > lead.size() + kSuffix.size()) {
          labels.emplace(n.substr(lead.size(), n.size() - lead.size() - kSuffix.size()));
        }
      }
    }
    for (const auto& r : reused) {
      auto parts = date_parts(r.set.date);
      if (!parts) continue;
      if (!year) labels.emplace((*parts)[2]);
      else if ((*parts)[2] == *year) labels.emplace((*parts)[1]);
    }
    return year ? labels_result("months", std::move(labels), false) : labels_result("years", std::move(labels), true);
  }

  AvailableDatesResult result{"dates", {}};
  if (!check_name_part(*year) || !check_name_part(*month)) return result;
  ListedIds listed;  // a series kept in two folders is listed once, from the first
  FolderFiles present;
  append_month_dates(folders, files, reused, classe, *year, *month, listed, result.items, present);
  sort_newest_first(result.items);
  return result;
}

std::expected<ClassHistory, std::string> list_class_history(const std::string& generated_base, const std::string& classe) {
  auto sources = class_sources(generated_base, classe);
  if (!sources) return std::unexpected(sources.error());
  // Every month the class has series in: its month files' names, then its reused sessions' dates.
  std::set<std::pair<std::string, std::string>> months;  // (year, month)
  for (const fs::path& folder : sources->folders) {
    auto names = database_names(folder / "database");
    if (!names) return std::unexpected(names.error());
    for (const auto& n : *names) {
      auto parts = split_underscore(std::string_view(n).substr(kPrefix.size(), n.size() - kPrefix.size() - kSuffix.size()));
      if (parts.size() == 2 && check_name_part(parts[0]) && check_name_part(parts[1]))
        months.emplace(parts[0], parts[1]);
    }
  }
  for (const auto& r : sources->reused)
    if (auto parts = date_parts(r.set.date)) months.emplace((*parts)[2], (*parts)[1]);
  ClassHistory out;
  ListedIds listed;
  FolderFiles present;
  for (const auto& [year, month] : months) {
    std::vector<AvailableDateItem> items;
    append_month_dates(sources->folders, *sources->files, sources->reused, classe, year, month, listed, items, present);
    for (auto& item : items) {
      item.year = year;
      item.month = month;
      out.items.push_back(std::move(item));
    }
  }
  sort_newest_first(out.items);
  return out;
}

RecentSeries recent_series(const std::string& generated_base, std::uint32_t count,
                           const std::vector<std::string>& class_ids) {
  RecentSeries out;
  auto base = checked_path(generated_base);
  if (!base) return out;
  // The planning's classes by their labels, else the classes given. The planning is read once.
  auto read = models::read_planning_direct(*base);
  const models::PlanningConfig* cfg =
      read.outcome == models::PlanningDirectRead::Outcome::Loaded ? &read.config : nullptr;
  std::vector<std::pair<std::string, std::string>> who;
  if (cfg)
    for (const auto& [id, cls] : cfg->classes) who.emplace_back(id, cls.label.empty() ? id : cls.label);
  if (who.empty())
    for (const auto& id : class_ids) who.emplace_back(id, id);
  const auto key = [](const std::string& d) { return models::date_sort_key(d); };
  // The month files of the call (the classes of a level share theirs), through the month-file cache.
  models::MonthFiles files(*base);
  for (const auto& [id, label] : who) {
    if (!check_name_part(id)) continue;
    // Every month the class has series in (own folders, reused sessions), newest first; the months
    // are read until `count` dates are found.
    std::map<std::string, std::vector<fs::path>, std::greater<>> months;  // "YYYY_MM" -> files
    for (const fs::path& folder : shared::class_read_folders(*base, id, cfg)) {
      if (!util::path_exists(folder / "database")) continue;
      if (auto names = database_names(folder / "database"))
        for (const auto& n : *names)
          months[n.substr(kPrefix.size(), n.size() - kPrefix.size() - kSuffix.size())].push_back(folder);
    }
    // The months of the class's sessions a reuse rule may fill, read only when reached.
    std::set<std::string, std::greater<>> reuse_months;
    if (cfg) {
      auto it = cfg->classes.find(id);
      bool reuses = false;
      for (const auto& r : cfg->reuse_rules) reuses = reuses || r.target_class == id;
      auto from = models::parse_session_date(it != cfg->classes.end() ? it->second.validity.start : "");
      auto to = models::parse_session_date(it != cfg->classes.end() ? it->second.validity.end : "");
      if (reuses && from && to)
        for (long at = from->year * 12L + from->month - 1; at <= to->year * 12L + to->month - 1; ++at) {
          const long y = at / 12, m = at % 12 + 1;
          std::string key = std::to_string(y) + "_" + (m < 10 ? "0" : "") + std::to_string(m);
          months.try_emplace(key);
          reuse_months.insert(std::move(key));
        }
    }
    std::vector<std::string> dates;
    for (const auto& [m, folders] : months) {
      if (dates.size() >= count) break;
      if (reuse_months.contains(m)) {
        const int y = std::stoi(m.substr(0, 4));
        const unsigned mo = static_cast<unsigned>(std::stoi(m.substr(5)));
        const models::SessionDate a{y, mo, 1}, b{y, mo, 31};
        for (const auto& r : shared::reused_class_sessions(*base, *cfg, id, files, std::pair{a, b}))
          dates.push_back(r.set.date);
      }
      for (const fs::path& folder : folders) {
        const models::MonthlyDatabase* db =
            files.file(folder / "database" / (std::string(kPrefix) + m + std::string(kSuffix)));
        if (!db) continue;
        auto level = models::folder_level(folder);
        for (const auto& [sid, series] : *db)
          if (models::series_listed_for_class(series, id, level) && !series.date.empty()) dates.push_back(series.date);
      }
      std::sort(dates.begin(), dates.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
      dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    }
    if (dates.size() > count) dates.resize(count);
    if (!dates.empty()) out.classes.push_back({id, label, std::move(dates)});
  }
  return out;
}

nlohmann::ordered_json to_ordered_json(const RecentSeries::Class& c) {
  return json::write_fields(c, [](auto& r, auto&& f) { VZ_FIELDS(f, r, classe, label, dates); });
}
nlohmann::ordered_json to_ordered_json(const RecentSeries& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, classes); });
}

namespace {
// A series of the listing: date, filename, filledCount, hasPartage, [pdfOutdated], [reusedFrom],
// [setAsideFor]; `f(key, value)` for each, in that order (the records' and the history text's one form).
template <class F>
void date_fields(const AvailableDateItem& i, F&& f) {
  f("date", i.date);
  f("filename", i.filename);
  f("filledCount", i.filledCount);
  f("hasPartage", i.hasPartage);
  if (i.pdfOutdated) f("pdfOutdated", true);  // left out otherwise
  if (i.reusedFrom) f("reusedFrom", to_ordered_json(*i.reusedFrom, false));
  if (i.setAsideFor) f("setAsideFor", to_ordered_json(*i.setAsideFor, true));
}

void write_date_fields(nlohmann::ordered_json& e, const AvailableDateItem& i) {
  date_fields(i, [&](const char* key, const auto& v) { e[key] = v; });
}

// `"key":value` appended to a JSON text, as the answer writer prints it.
struct TextField {
  std::string& out;
  void key(const char* k) {
    if (out.back() != '{') out += ',';
    json::append_string(out, k);
    out += ':';
  }
  void operator()(const char* k, const std::string& v) {
    key(k);
    json::append_string(out, v);
  }
  void operator()(const char* k, std::uint8_t v) {
    key(k);
    json::append_number(out, std::uint64_t{v});
  }
  void operator()(const char* k, bool v) {
    key(k);
    out += v ? "true" : "false";
  }
  void operator()(const char* k, const nlohmann::ordered_json& v) {
    key(k);
    out += json::to_compact_text(v);
  }
};
}  // namespace

nlohmann::ordered_json to_ordered_json(const AvailableDatesResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["resultType"] = r.resultType;
  auto items = nlohmann::ordered_json::array();
  for (const auto& i : r.items) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    switch (i.shape) {
      case AvailableDateItem::Shape::Year: e["year"] = i.year; break;
      case AvailableDateItem::Shape::Month: e["month"] = i.month; break;
      case AvailableDateItem::Shape::Date: write_date_fields(e, i); break;
    }
    items.push_back(std::move(e));
  }
  o["items"] = std::move(items);
  return o;
}

std::string to_json_text(const ClassHistory& h) {
  std::string out = "{\"items\":[";
  out.reserve(out.size() + h.items.size() * 160);
  for (const auto& i : h.items) {
    if (out.back() != '[') out += ',';
    out += '{';
    TextField f{out};
    f("year", i.year);
    f("month", i.month);
    date_fields(i, f);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace vz::questions
