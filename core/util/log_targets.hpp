#pragma once
// Every log target of the program, named once. A line of the log file carries its target
// ("[… info  va_vodaze::ws::server] …"), so these texts are what a reader of the log filters on:
// keep them as they are. The core's libraries log under "da_dodizorir::…", the shell, the remote
// control and the command modules under "va_vodaze::…".
//
//   util::logger(log_target::kLatexCompiler)->info("…");
#include <string>
#include <string_view>

namespace vz::log_target {

// The core's libraries.
inline constexpr std::string_view kSandbox = "da_dodizorir::util::sandbox";
inline constexpr std::string_view kLatexCompiler = "da_dodizorir::latex::compiler";
inline constexpr std::string_view kLatexGenerator = "da_dodizorir::latex::generator";
inline constexpr std::string_view kGhostscript = "da_dodizorir::latex::ghostscript";
inline constexpr std::string_view kPlanningStore = "da_dodizorir::models::planning";
inline constexpr std::string_view kEvaluationSelector = "da_dodizorir::evaluation::selector";
inline constexpr std::string_view kPlanningEngine = "da_dodizorir::planning_engine";
inline constexpr std::string_view kStyParser = "da_dodizorir::template_creator::parser::sty_parser";
inline constexpr std::string_view kArithmeticNumber = "da_dodizorir::template_creator::generators::arithmetic_number";
inline constexpr std::string_view kExoNumber = "da_dodizorir::template_creator::generators::exo_number";
inline constexpr std::string_view kVersionMaker = "da_dodizorir::template_creator::version_maker";
// A chat service's exchanges: "da_dodizorir::llm::" followed by the provider's identifier
// ("openai", "anthropic", "gemini", "ollama", …).
inline std::string chat_service(std::string_view provider_id) {
  return std::string("da_dodizorir::llm::").append(provider_id);
}

// The shell, the remote control and the command modules.
inline constexpr std::string_view kShell = "va_vodaze::shell";
inline constexpr std::string_view kNet = "va_vodaze::net";
inline constexpr std::string_view kWsServer = "va_vodaze::ws::server";
inline constexpr std::string_view kWsHandler = "va_vodaze::ws::handler";
inline constexpr std::string_view kQuestions = "va_vodaze::commands::questions";
inline constexpr std::string_view kLlmCommands = "va_vodaze::commands::llm";
inline constexpr std::string_view kPlanningRecords = "va_vodaze::commands::planning::dto_convert";
inline constexpr std::string_view kPlanningBatch = "va_vodaze::commands::planning::batch";
inline constexpr std::string_view kSettingsIo = "va_vodaze::commands::settings_io";
inline constexpr std::string_view kCompileModel = "va_vodaze::commands::resource_studio::compile_model";
inline constexpr std::string_view kResourceStudio = "va_vodaze::commands::resource_studio::crud";
inline constexpr std::string_view kEvaluationCompilation = "va_vodaze::commands::evaluation::compilation";
inline constexpr std::string_view kTemplateListing = "va_vodaze::commands::templates::listing";
inline constexpr std::string_view kTemplatePreview = "va_vodaze::commands::templates::preview";
inline constexpr std::string_view kTesting = "va_vodaze::commands::testing";
inline constexpr std::string_view kCompilation = "va_vodaze::commands::compilation::latex";
inline constexpr std::string_view kPdf = "va_vodaze::commands::compilation::pdf";

}  // namespace vz::log_target
