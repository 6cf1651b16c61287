/*
 * Runs one remote request from name to reply. route_command looks up the method, gives it a
 * MethodCall and passes its result or caught failure through Router::finish before calling done.
 * While it runs, the method stores its events and AI action in the MethodCall; finish reads them
 * afterwards, so broadcasts precede the reply.
 */
#include "app/dispatch/router.hpp"

#include "app/dispatch/registry.hpp"

#include "core/util/uuid.hpp"

#include <algorithm>
#include <stdexcept>

namespace vz::dispatch {

using json = nlohmann::json;

void MethodCall::begin_ai_action(AiActionTexts texts) {
  Action a{util::uuid_v4(), std::move(texts), {}};
  emit_ai_action_start(app(), "ai_action_start",
                       AiActionStart{a.id, method_, a.texts.label, a.texts.detail, now_millis()});
  // The clock starts after the start event is sent, so the reported duration leaves out that
  // broadcast.
  a.started = std::chrono::steady_clock::now();
  action_ = std::move(a);
}

class Router {
 public:
  // Broadcasts what follows the end of a call, then checks that the reply can be written.
  static Outcome finish(MethodCall& call, Outcome outcome) {
    auto& app = call.app();
    if (call.action_) {
      auto& a = *call.action_;
      if (!outcome) {
        emit_ai_action_error(app, "ai_action_error",
                             AiActionError{a.id, call.method_, outcome.error(), a.texts.error_detail});
        return outcome;
      }
      // A returned value can still describe a failure. Listeners then get ai_action_error and the
      // queued events are skipped, while the caller still receives the value as its reply.
      if (a.texts.failure) {
        if (auto failed = a.texts.failure(*outcome)) {
          // The operation ran but its result reports a failure: an error, never a completion.
          emit_ai_action_error(app, "ai_action_error", AiActionError{a.id, call.method_, *failed, a.texts.error_detail});
          return checked(std::move(outcome));
        }
      }
      auto elapsed = std::chrono::steady_clock::now() - a.started;
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
      emit_ai_action_complete(app, "ai_action_complete",
                              AiActionComplete{a.id, call.method_, true,
                                               a.texts.summary ? a.texts.summary(*outcome) : std::string(),
                                               static_cast<std::uint64_t>(ms < 0 ? 0 : ms)});
    }
    if (!outcome) return outcome;
    for (auto& [name, data] : call.events_) broadcast_event(app, name, std::move(data));
    return checked(std::move(outcome));
  }

  static Outcome failed_call(MethodCall& call, std::string text) { return finish(call, std::unexpected(std::move(text))); }

 private:
  // Needs an outcome that holds a value. dump throws on text that is not valid UTF-8, for example;
  // trying it here turns that into an error reply.
  static Outcome checked(Outcome outcome) {
    try {
      (void)outcome->dump();
    } catch (const json::exception& e) {
      return std::unexpected("Serialization error: " + std::string(e.what()));
    }
    return outcome;
  }
};

void route_command(const Registry& registry, std::string cmd, json args, base::AppHandle& app, Done done) {
  std::shared_ptr<const MethodEntry> entry = registry.find_method(cmd);
  if (!entry) {
    done(std::unexpected("Unknown command: " + cmd));
    return;
  }
  auto call = std::make_shared<MethodCall>(std::move(cmd), std::move(args), app);
  if (entry->sync) {
    Outcome outcome;
    try {
      outcome = entry->sync(*call);
    } catch (const RouterArgFailure& f) {
      outcome = std::unexpected(f.text);
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    // Outside the try block, so an exception thrown by done is not taken for a failure of the
    // method and answered again.
    done(Router::finish(*call, std::move(outcome)));
    return;
  }
  // The callback holds the call, keeping its arguments and events alive until the answer. The
  // handler gets a copy, and the catch blocks use this one; a handler must therefore throw only
  // before it has answered.
  auto finish = [call, done = std::move(done)](Outcome o) mutable { done(Router::finish(*call, std::move(o))); };
  try {
    entry->async(call, finish);
  } catch (const RouterArgFailure& f) {
    finish(std::unexpected(f.text));
  } catch (const std::exception& e) {
    finish(std::unexpected(std::string(e.what())));
  }
}

}  // namespace vz::dispatch
