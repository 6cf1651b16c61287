#pragma once
// Calls a command through the dispatcher the way a host does and waits for its answer.
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "tests/support/patience.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vz::test {

struct Reply {
  bool ok;
  std::string text;  // the JSON text of the answer's value
  bool operator==(const Reply&) const = default;
};

inline Reply success(std::string text) { return {true, std::move(text)}; }
// A failure carrying the error text (the answer's value is that text as a JSON string).
inline Reply failure(const std::string& error) { return {false, nlohmann::json(error).dump()}; }

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << (r.ok ? "ok " : "error ") << r.text;
}

// nullopt: the dispatcher did not take the call (unknown name).
inline std::optional<Reply> dispatch(const dispatch::Registry& registry, base::AppHandle& app, std::string name,
                                     dispatch::Payload payload) {
  auto answered = std::make_shared<std::promise<dispatch::Answer>>();
  auto future = answered->get_future();
  dispatch::Call call{std::move(name), std::move(payload),
                      [answered](dispatch::Answer a) { answered->set_value(std::move(a)); }};
  if (!dispatch::invoke_handler(std::move(call), app, registry)) return std::nullopt;
  if (future.wait_for(vz::test::patience(std::chrono::seconds(20))) != std::future_status::ready)
    throw std::runtime_error("the command was not answered");
  auto a = future.get();
  return Reply{a.ok, a.text()};
}

inline std::optional<Reply> dispatch(const dispatch::Registry& registry, base::AppHandle& app, std::string name,
                                     const std::string& args_json) {
  return dispatch(registry, app, std::move(name), dispatch::Payload{nlohmann::json::parse(args_json)});
}

}  // namespace vz::test
