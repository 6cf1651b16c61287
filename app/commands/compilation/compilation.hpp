#pragma once
#include <atomic>
// Question-set compilation: from a question set to a PDF in the class's dated folders, and the
// LaTeX text of the built-in document of a set.
//
//   CompileQuestionSetRequest req{.question_set = dto, .generated_base = base, .lualatex_path = ""};
//   auto result = vz::compilation::compile_question_set(req, app.resource_dir());
//   // result: CompileResult (success true or false), or the French error text
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/latex/compile_result.hpp"
#include "core/models/question_set.hpp"

namespace vz::compilation {

using HeaderList = std::vector<std::optional<std::string>>;

struct CompileQuestionSetRequest {
  models::QuestionSetDto question_set;
  std::string generated_base;
  std::string lualatex_path;
  bool open_after = false;
  std::optional<std::string> template_path;
  std::optional<std::string> image_path;
  std::optional<std::string> sticker_path;
  std::optional<std::string> image_calculatrice_path;
  std::optional<HeaderList> template_headers;
  std::optional<std::string> override_filename;
  std::optional<std::uint32_t> timer_seconds;
  std::optional<bool> compress_pdf;  // absent counts as true
  // Page 1 drawn as "<stem>_page_1.png" beside the PDF, before the compression, and returned in the
  // result's page_images (the page's command: its screen shows page 1 from the answer).
  bool first_page_image = false;
  // The pixels across the screen shows page 1 at: page 1 is drawn at the resolution that fills them
  // (shown_dpi, at most 150 dpi); none: at 150 dpi.
  std::optional<std::uint32_t> first_page_width;
  // With the compression on, the answer does not wait for Ghostscript: the PDF folder receives
  // LuaLaTeX's PDF at once and the compressed one replaces it later (latex::copy_then_compress_later;
  // a later compile of the same file is never replaced by an earlier one's compression). False: the
  // compression is done before the answer.
  bool compress_later = false;
  // When set and true, the running LuaLaTeX pass is ended and the compile fails with
  // latex::kStoppedMessage (the page's "Arrêter", compile_stop.hpp).
  const std::atomic<bool>* stop = nullptr;
};

// `resource_dir`: the application's resources (our LaTeX packages under texmf/, the section style).
std::expected<latex::CompileResult, std::string> compile_question_set(const CompileQuestionSetRequest& request,
                                                                      const std::filesystem::path& resource_dir);

// The font warm-up of the program's start (fonts.cpp): the LuaLaTeX program of the workspace's
// settings (or "lualatex" of PATH) fills the shared font cache in the background, at idle priority,
// so that no compile of the teacher's runs it (latex::warm_font_cache_in_background). A program the
// settings name that is not a "lualatex" is not run. Returns at once.
void warm_fonts_at_startup(const std::filesystem::path& root, const std::filesystem::path& resource_dir);

// The built-in document of the set (first 20 questions), no file read or written.
std::string preview_latex(const models::QuestionSetDto& question_set, const std::optional<HeaderList>& template_headers);

// Year and month of the folders from a "DD_MM_YYYY" date (today's when it has not three parts).
struct FolderDate {
  std::int32_t year;
  std::uint32_t month;
};
FolderDate folder_date(std::string_view date);
// The month folder name: at least two digits.
std::string month_folder(std::uint32_t month);

// Readers of the command arguments.
std::expected<HeaderList, std::string> read_header_list(const nlohmann::json& v);

}  // namespace vz::compilation
