#pragma once
// The page address a report carries (bug reports, feedback), without the browser host's secret.
//
//   page_address_without_secret("http://127.0.0.1:8123/?s=abc&tab=2#x") == "http://127.0.0.1:8123/?tab=2#x"
//
// The page is opened with "?s=<secret>" (core of the browser host's access); a report that keeps the
// address would hand that secret to whoever reads the report. Every "s" query parameter is removed
// (with or without a value); the other parameters and the fragment stay, in order.
#include <string>
#include <string_view>

namespace vz::shared {

std::string page_address_without_secret(std::string_view url);

}  // namespace vz::shared
