// Generated outputs of a series: compiled PDF, LaTeX source, HTML export, database entry, page images.
#include <algorithm>
#include <filesystem>

#include "app/commands/questions/internal.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "core/json/fields.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/monthly_database.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace vz::questions {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::string_view kGeneratedBaseError = "Chemin generated_base invalide: ";

// Whether a file stem is an output of (classe, date): it carries "_" + date + "_" + classe as a whole
// (at its end or before a further "_" part such as "_partage" or "_page_3"), or is the older
// "ZR_" + classe + "_" + date. A class whose name merely begins with `classe` does not count.
bool stem_of_series(std::string_view stem, std::string_view date, std::string_view classe) {
  std::string mark = "_" + std::string(date) + "_" + std::string(classe);
  for (std::size_t at = stem.find(mark); at != std::string_view::npos; at = stem.find(mark, at + 1)) {
    std::size_t after = at + mark.size();
    if (after == stem.size() || stem[after] == '_') return true;
  }
  std::string old = "ZR_" + std::string(classe) + "_" + std::string(date);
  return stem == old || (stem.starts_with(old) && stem.size() > old.size() && stem[old.size()] == '_');
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::string name_text(const fs::path& p) { return util::utf8_lossy(p.filename().string()); }

std::string canonical_shown(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  return shown(ec ? p : c);
}

// Texts compared byte by byte, except that runs of digits compare as numbers.
bool natural_less(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
      std::size_t za = da.find_first_not_of('0'), zb = db.find_first_not_of('0');
      std::string_view ta = za == std::string_view::npos ? std::string_view{} : da.substr(za);
      std::string_view tb = zb == std::string_view::npos ? std::string_view{} : db.substr(zb);
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      if (da.size() != db.size()) return da.size() < db.size();
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

struct Place {
  fs::path base;
  fs::path folder;  // class folder (where its series are written)
  models::SeriesMonth month;
  std::vector<fs::path> folders;  // every folder its series are read from, `folder` first
};

// The steps every look-up shares: base path check, class and date name check, date reading.
std::expected<Place, std::string> place_of(const std::string& classe, const std::string& date,
                                           const std::string& generated_base, std::string_view base_prefix,
                                           std::string_view date_error) {
  auto base = checked_path(generated_base);
  if (!base) return std::unexpected(std::string(base_prefix) + base.error());
  if (auto r = check_name_part(classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(date); !r) return std::unexpected(r.error());
  auto month = models::series_month(date);
  if (!month) return std::unexpected(std::string(date_error));
  auto folders = shared::class_read_folders(*base, classe);
  fs::path folder = folders.front();
  return Place{*base, std::move(folder), std::move(*month), std::move(folders)};
}

}  // namespace

std::expected<PdfExistsResult, std::string> check_pdf_exists(const std::string& classe, const std::string& date,
                                                             const std::string& generated_base) {
  auto base = checked_path(generated_base);
  if (!base) return std::unexpected(base.error());
  if (auto r = check_name_part(classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(date); !r) return std::unexpected(r.error());
  // A two-digit year means 20YY for the folder; the file names keep the date as written.
  auto d = util::parse_dd_mm_yyyy(date);
  if (!d) return std::unexpected(std::string("Format de date invalide (attendu: JJ_MM_YY ou JJ_MM_YYYY)"));
  PdfExistsResult r;
  // The PDF of what fills the session: the class's own, else the source's of a reuse rule.
  if (auto found = shared::class_session_pdf(*base, classe, *d, date)) {
    r.exists = true;
    r.path = shown(found->pdf);
    if (found->reused) r.reusedFrom = ReusedFrom{found->reused->source_class, found->reused->source_label, found->reused->id};
  }
  return r;
}

std::expected<std::vector<GeneratedFileEntry>, std::string> list_generated_files(const std::string& classe,
                                                                                 const std::string& date,
                                                                                 const std::string& generated_base) {
  auto place = place_of(classe, date, generated_base, "", "Format de date invalide");
  if (!place) return std::unexpected(place.error());
  std::vector<GeneratedFileEntry> list;
  auto add = [&](std::string kind, const fs::path& p) {
    std::string path = shown(p);
    for (const auto& e : list)
      if (e.path == path) return;  // the level folder's month file, met again for a reused session
    list.push_back({std::move(kind), std::move(path), true});
  };
  auto list_folder = [&](const fs::path& folder, const std::string& name_of_class) {
    for (std::string kind : {"pdf", "tex", "html"}) {
      std::string ext = "." + kind;
      for (const auto& p : folder_entries(folder / kind / place->month.year / place->month.month)) {
        std::string name = name_text(p);
        if (name.size() <= ext.size() || !name.ends_with(ext)) continue;
        if (!stem_of_series(std::string_view(name).substr(0, name.size() - ext.size()), date, name_of_class)) continue;
        add(kind, p);
      }
    }
    fs::path db = models::monthly_database_path(folder, place->month);
    if (util::path_exists(db)) add("json", db);
  };
  for (const fs::path& folder : place->folders) list_folder(folder, classe);
  // A session a reuse rule fills: the source's files of that date.
  if (auto session = shared::class_session(place->base, classe, date); session && session->reused)
    list_folder(session->folder, session->pdf_name);
  return list;
}

std::expected<std::string, std::string> open_generated_folder(const std::optional<std::string>& file_path,
                                                              const std::optional<std::string>& classe,
                                                              const std::optional<std::string>& date,
                                                              const std::optional<std::string>& generated_base) {
  if (file_path) {
    fs::path p(*file_path);
    fs::path parent = p.parent_path();
    if (!parent.empty() && util::path_exists(parent)) return shown(parent);
    if (!util::path_exists(p)) return std::unexpected("Chemin non trouvé: " + *file_path);
    std::error_code ec;
    if (fs::is_directory(p, ec)) return shown(p);
    if (parent.empty()) return std::unexpected("Chemin non trouvé: " + *file_path);
    return shown(parent);
  }
  if (!classe) return std::unexpected(std::string("Classe requise si file_path non fourni"));
  if (!date) return std::unexpected(std::string("Date requise si file_path non fourni"));
  if (!generated_base) return std::unexpected(std::string("generated_base requis si file_path non fourni"));
  auto place = place_of(*classe, *date, *generated_base, "", "Format de date invalide");
  if (!place) return std::unexpected(place.error());
  // The folder of the session's series as the class's one resolver answers it: a session a reuse
  // rule fills opens the source's folder, whatever folders the class has of its own.
  if (auto session = shared::class_session(place->base, *classe, *date)) {
    fs::path month_folder = session->folder / "pdf" / place->month.year / place->month.month;
    if (util::path_exists(month_folder)) return shown(month_folder);
    if (session->reused && util::path_exists(session->folder)) return shown(session->folder);
  }
  for (const fs::path& folder : place->folders) {
    fs::path month_folder = folder / "pdf" / place->month.year / place->month.month;
    if (util::path_exists(month_folder)) return shown(month_folder);
  }
  for (const fs::path& folder : place->folders)
    if (util::path_exists(folder)) return shown(folder);
  return std::unexpected(std::string("Aucun dossier généré trouvé"));
}

std::expected<DestinationCheck, std::string> check_destination_paths(const std::string& classe, const std::string& date,
                                                                     const std::string& generated_base) {
  auto place = place_of(classe, date, generated_base, kGeneratedBaseError, models::kSaveDateError);
  if (!place) return std::unexpected(place.error());
  const auto& y = place->month.year;
  const auto& m = place->month.month;
  std::string stem = "ZR_" + date + "_" + classe;
  fs::path pdf = place->folder / "pdf" / y / m / (stem + ".pdf");
  fs::path tex = place->folder / "tex" / y / m / (stem + ".tex");
  fs::path db = models::monthly_database_path(place->folder, place->month);
  fs::path html = place->folder / "html" / y / m / (stem + ".html");
  // The month file read as every other reader reads it (a question without "prompt", a file saved
  // in Latin-1); one that does not read holds no entry.
  const auto records = models::month_file_records(db);
  const bool in_db = records && records->contains(stem);
  DestinationCheck r;
  r.files.push_back({shown(pdf), util::path_exists(pdf), "Fichier PDF compile", "pdf"});
  r.files.push_back({shown(tex), util::path_exists(tex), "Fichier source LaTeX", "tex"});
  r.files.push_back({shown(db), in_db, "Entrée dans la database mensuelle", "json"});
  r.files.push_back({shown(html), util::path_exists(html), "Export HTML (Reveal.js)", "html"});
  r.hasCollision = std::any_of(r.files.begin(), r.files.end(), [](const auto& f) { return f.exists; });
  return r;
}

std::expected<SeriesPreview, std::string> get_series_preview(const std::string& classe, const std::string& date,
                                                             const std::string& generated_base,
                                                             const std::optional<std::string>& previews_base) {
  auto place = place_of(classe, date, generated_base, kGeneratedBaseError, models::kSaveDateError);
  if (!place) return std::unexpected(place.error());
  SeriesPreview r;
  // Whose series the session shows, as the class's one resolver answers it: a session a reuse rule
  // fills shows the source's pages and PDF, under the name the source's files carry.
  std::string name = classe;
  std::vector<fs::path> folders = place->folders;
  if (auto session = shared::class_session(place->base, classe, date); session && session->reused) {
    name = session->pdf_name;
    folders = {session->folder};
  }
  if (previews_base) {
    // A previews folder that the path check refuses is not searched.
    if (auto pb = checked_path(*previews_base)) {
      std::string own = "ZR_" + date + "_" + name + "_page";
      std::string dated = date + "_page";
      for (const auto& folder : shared::class_read_folders(*pb, name)) {
        for (const auto& p : folder_entries(folder)) {
          std::string name = name_text(p);
          if (name.ends_with(".png") && (name.starts_with(dated) || name.starts_with(own)))
            r.images.push_back(canonical_shown(p));
        }
        if (!r.images.empty()) break;
      }
    }
  }
  // The first folder of the class that holds the series' PDF (or its pages) shows it.
  for (const fs::path& folder : folders) {
    fs::path pdf_folder = folder / "pdf" / place->month.year / place->month.month;
    if (r.images.empty()) {
      for (const auto& p : folder_entries(pdf_folder)) {
        std::string file = name_text(p);
        if (file.size() > 4 && file.ends_with(".png") &&
            stem_of_series(std::string_view(file).substr(0, file.size() - 4), date, name))
          r.images.push_back(canonical_shown(p));
      }
    }
    if (auto pdf = shared::find_generated_pdf(pdf_folder, date, name)) {
      r.hasPdf = true;
      r.pdfPath = shown(*pdf);
    }
    if (r.hasPdf || !r.images.empty()) break;
  }
  std::stable_sort(r.images.begin(), r.images.end(),
                   [](const std::string& a, const std::string& b) { return natural_less(a, b); });
  r.pageCount = static_cast<std::uint32_t>(r.images.size());
  return r;
}

nlohmann::ordered_json to_ordered_json(const PdfExistsResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["exists"] = r.exists;
  o["path"] = r.path ? nlohmann::ordered_json(*r.path) : nlohmann::ordered_json(nullptr);
  if (r.reusedFrom) o["reusedFrom"] = to_ordered_json(*r.reusedFrom, false);
  return o;
}

nlohmann::ordered_json to_ordered_json(const GeneratedFileEntry& e) {
  return json::write_fields(e, [](auto& r, auto&& f) { VZ_FIELDS(f, r, fileType, path, exists); });
}

nlohmann::ordered_json to_ordered_json(const DestinationFile& d) {
  return json::write_fields(d, [](auto& r, auto&& f) { VZ_FIELDS(f, r, path, exists, description, fileType); });
}
nlohmann::ordered_json to_ordered_json(const DestinationCheck& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, files, hasCollision); });
}

nlohmann::ordered_json to_ordered_json(const SeriesPreview& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, images, pageCount, hasPdf, pdfPath); });
}

}  // namespace vz::questions
