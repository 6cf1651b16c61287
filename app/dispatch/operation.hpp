#pragma once
// An operation declared once: its name, where it runs, which transports offer it, and one handler
// that reads its parameters by their one name. The page command and the remote method both come
// from that declaration:
//   - the page command reads each parameter under its camelCase key ("api_key" -> "apiKey"), fails on
//     an argument of the wrong kind, and answers records in their declared key order;
//   - the remote method reads the snake_case key itself, takes an optional argument of the wrong
//     kind as absent, answers objects with their keys in byte order, and broadcasts the handler's
//     events and AI action after success.
//
//   void vz_register_llm(vz::dispatch::Registry& r) {
//     vz::dispatch::Operations ops(r);
//     ops.add({"get_available_providers", Run::Serial, Offered::Both}, [](auto&) { return catalogue(); });
//     // Work that runs off the caller: read every parameter, then return what does the work.
//     ops.add({"list_provider_models", Run::Waiting, Offered::Both}, [](auto& p) {
//       auto provider = p.text("provider");
//       auto key = p.opt_text("api_key");
//       return later([=] { return llm::list_provider_models(provider, key); });
//     });
//     // Work that keeps a queue of its own (Run::Own): hand it over with a `finish` that answers
//     // the call from whatever thread the queue ends it on.
//     ops.add({"convert_pdf_to_png", Run::Own, Offered::Both}, [](auto& p) {
//       auto job = read_job(p);
//       return handed_over<Converted>([job](auto finish) { queue_job(job, std::move(finish)); });
//     });
//   }
//
// The handler is called with a Params<dispatch::Args> for the page and a Params<MethodCall> for the
// remote control; `p.remote()` tells them apart where the two transports differ on purpose.
#include "app/dispatch/registry.hpp"
#include "app/dispatch/router.hpp"
#include "core/json/fields.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vz::dispatch {

// The parameters of one call, read by their snake_case names over either transport.
template <class Reader>
class Params {
 public:
  static constexpr bool kRemote = std::is_same_v<Reader, MethodCall>;

  explicit Params(Reader& r) : r_(r) {}

  bool remote() const { return kRemote; }
  Reader& reader() { return r_; }
  base::AppHandle& app() { return r_.app(); }
  // The key of a parameter on this transport.
  std::string key(std::string_view name) const {
    return vz::json::field_key(name, kRemote ? vz::json::Naming::Snake : vz::json::Naming::Camel);
  }

  std::string text(std::string_view name) { return r_.text(key(name)); }
  std::optional<std::string> opt_text(std::string_view name) { return r_.opt_text(key(name)); }
  std::optional<bool> opt_flag(std::string_view name) { return r_.opt_flag(key(name)); }
  // A parameter that names a folder the operation writes into: checked by the reader on both
  // transports (dispatch::WriteFolder: absolute, no "..", no NUL, not empty).
  std::string write_folder(std::string_view name) { return req<dispatch::WriteFolder>(name).text; }
  // The generated base folder of a planning, batch or class-test command: a write folder whose
  // refusal is the command's own answer, "Chemin invalide '' : Chemin vide" on both transports.
  std::string generated_base(std::string_view name) { return req<dispatch::GeneratedBase>(name).text; }
  std::optional<std::string> opt_write_folder(std::string_view name) {
    // The remote reader takes an unreadable optional value for an absent one: a folder that fails
    // the rule is refused instead, never replaced by the operation's default folder.
    if constexpr (kRemote)
      if (given(name)) return req<dispatch::WriteFolder>(name).text;
    auto f = opt<dispatch::WriteFolder>(name);
    return f ? std::optional<std::string>(std::move(f->text)) : std::nullopt;
  }
  // The same, where the operation has its own meaning for "no folder": an empty or blank text comes
  // back as "" (dispatch::WriteFolderOrNone).
  std::string write_folder_or_none(std::string_view name) { return req<dispatch::WriteFolderOrNone>(name).text; }
  std::optional<std::string> opt_write_folder_or_none(std::string_view name) {
    if constexpr (kRemote)
      if (given(name)) return req<dispatch::WriteFolderOrNone>(name).text;
    auto f = opt<dispatch::WriteFolderOrNone>(name);
    return f ? std::optional<std::string>(std::move(f->text)) : std::nullopt;
  }
  bool flag(std::string_view name) {
    if constexpr (kRemote) return r_.req(key(name), dispatch::value_reader<bool>());
    else return r_.flag(key(name));
  }
  nlohmann::json value(std::string_view name) { return r_.value(key(name)); }
  std::uint32_t u32(std::string_view name) { return req<std::uint32_t>(name); }
  std::uint64_t u64(std::string_view name) { return req<std::uint64_t>(name); }
  std::size_t index(std::string_view name) { return req<std::size_t>(name); }
  std::optional<std::uint32_t> opt_u32(std::string_view name) { return opt<std::uint32_t>(name); }
  std::optional<std::uint64_t> opt_u64(std::string_view name) { return opt<std::uint64_t>(name); }
  std::vector<std::string> texts(std::string_view name) { return req<std::vector<std::string>>(name); }
  std::optional<std::vector<std::string>> opt_texts(std::string_view name) { return opt<std::vector<std::string>>(name); }
  template <class F>
  auto req(std::string_view name, F&& reader) {
    return r_.req(key(name), std::forward<F>(reader));
  }
  template <class F>
  auto opt(std::string_view name, F&& reader) {
    return r_.opt(key(name), std::forward<F>(reader));
  }
  template <class T>
  T req(std::string_view name) {
    return r_.req(key(name), dispatch::value_reader<T>());
  }
  template <class T>
  std::optional<T> opt(std::string_view name) {
    return r_.opt(key(name), dispatch::value_reader<T>());
  }
  template <class T>
  T& state() {
    return r_.template state<T>();
  }

  // Remote control only (the page is told by its own events): a change event after success, and
  // the AI action the call is.
  void event(std::string name, nlohmann::json data) {
    if constexpr (kRemote) r_.event(std::move(name), std::move(data));
  }
  void begin_ai_action(AiActionTexts texts) {
    if constexpr (kRemote) r_.begin_ai_action(std::move(texts));
  }

 private:
  // Whether the call carries a value (not null) for the parameter.
  bool given(std::string_view name) {
    return opt(name, [](const nlohmann::json&) -> std::expected<bool, std::string> { return true; }).has_value();
  }
  Reader& r_;
};

// Where an operation runs: the serial worker, the pool, the threads that wait on the network, or a
// queue of its own (the handler reads its parameters on the pool and returns handed_over(...)).
enum class Run { Serial, Pool, Waiting, Own };
enum class Offered { Command, Method, Both };

// What an operation does for the page's waiting (dispatch::CallFacts), written in its declaration:
//   ops.add({"get_question", ChangesNothing}, ...);
//   ops.add({"compile_question_set", Run::Pool, Offered::Both, Timeout{120000}}, ...);
// An operation that declares no effect changes something, and is never sent twice.
inline constexpr Effect ChangesNothing = Effect::ChangesNothing;

// The one declaration of an operation: its name, then any of where it runs, which transports offer
// it, its effect, its time-out and whose limit its time-out text names, in any order.
struct OperationName {
  std::string_view name;
  Run run = Run::Serial;
  Offered offered = Offered::Command;
  dispatch::CallFacts facts;

  template <class... Traits>
  OperationName(std::string_view n, Traits... traits) : name(n) {
    (set(traits), ...);
  }

 private:
  void set(Run r) { run = r; }
  void set(Offered o) { offered = o; }
  void set(Effect e) { facts.effect = e; }
  void set(Timeout t) { facts.timeout = t; }
  void set(Waits w) { facts.waits = w; }
};

// The work of an operation that runs off the caller, once its parameters are read.
template <class F>
struct Later {
  F work;
};
template <class F>
Later<std::decay_t<F>> later(F&& f) {
  return {std::forward<F>(f)};
}

// The work of an operation that runs on a queue of its own (Run::Own): `start(finish)` puts it in
// that queue, and the queue calls `finish(result)` once, from any thread; the result is answered
// as a handler's result is.
template <class R>
struct HandedOver {
  std::function<void(std::function<void(R)>)> start;
};
template <class R, class F>
HandedOver<R> handed_over(F&& start) {
  return {std::forward<F>(start)};
}

namespace detail {
template <class T>
struct is_handed_over : std::false_type {};
template <class R>
struct is_handed_over<HandedOver<R>> : std::true_type {
  using result = R;
};

template <class T>
struct is_later : std::false_type {};
template <class F>
struct is_later<Later<F>> : std::true_type {};

template <class R>
decltype(auto) now(R&& r) {
  if constexpr (is_later<std::remove_cvref_t<R>>::value) return r.work();
  else return std::forward<R>(r);
}
}  // namespace detail

// Declares operations in one table: each declaration gives the row its page command, its method,
// or both (Offered).
class Operations {
 public:
  explicit Operations(dispatch::Registry& table) : table_(table) {}

  template <class H>
  void add(OperationName op, H handler) {
    // A handler that hands its work over runs on its own queue, and only such a handler does.
    if ((op.run == Run::Own) != hands_over<H>)
      throw std::logic_error("operation " + std::string(op.name) + ": Run::Own goes with handed_over(...)");
    if (op.offered != Offered::Method) add_command(op, handler);
    if (op.offered != Offered::Command) add_method(op, std::move(handler));
  }

 private:
  template <class H>
  static constexpr bool hands_over =
      detail::is_handed_over<decltype(std::declval<H&>()(std::declval<Params<dispatch::Args>&>()))>::value;

  template <class H>
  void add_command(OperationName op, H handler) {
    if constexpr (hands_over<H>) {
      add_handed_over_command(op, std::move(handler));
    } else {
      add_plain_command(op, std::move(handler));
    }
  }

  template <class H>
  void add_plain_command(OperationName op, H handler) {
    auto adapter = [handler](dispatch::Args& a) mutable {
      Params<dispatch::Args> p(a);
      using R = decltype(handler(p));
      if constexpr (std::is_void_v<R>) handler(p);
      else return detail::now(handler(p));
    };
    std::string name(op.name);
    switch (op.run) {
      case Run::Serial: table_.sync(std::move(name), std::move(adapter), op.facts); break;
      case Run::Pool: table_.async(std::move(name), std::move(adapter), op.facts); break;
      case Run::Waiting: table_.waiting(std::move(name), std::move(adapter), op.facts); break;
      case Run::Own: break;
    }
  }

  // The page command of a Run::Own operation: its parameters are read on the pool, a failing one
  // answered at once; the queue answers the rest.
  template <class H>
  void add_handed_over_command(OperationName op, H handler) {
    auto adapter = [handler](dispatch::Call& call, base::AppHandle& app) mutable {
      using R = decltype(handler(std::declval<Params<dispatch::Args>&>()));
      static_assert(detail::is_handed_over<R>::value, "a Run::Own operation returns handed_over(...)");
      using Result = typename detail::is_handed_over<R>::result;
      std::optional<R> work;
      try {
        dispatch::Args a(call.payload, call.name, app);
        Params<dispatch::Args> p(a);
        work.emplace(handler(p));
      } catch (const dispatch::ArgFailure& f) {
        return call.resolve(dispatch::Answer::error(f.text));
      } catch (const std::exception& e) {
        return call.resolve(dispatch::Answer::error(e.what()));
      }
      work->start([resolve = call.resolve](Result r) { resolve(dispatch::result_answer(std::move(r))); });
    };
    table_.add_command({std::string(op.name), dispatch::Kind::Async, std::move(adapter), dispatch::Lane::Runtime, op.facts});
  }

  template <class H>
  void add_method(OperationName op, H handler) {
    if constexpr (!hands_over<H>) {
      if (op.run == Run::Serial) {
        table_.add_method(op.name, [handler](MethodCall& c) mutable {
          Params<MethodCall> p(c);
          using R = decltype(handler(p));
          if constexpr (std::is_void_v<R>) handler(p);
          else return detail::now(handler(p));
        });
        return;
      }
    }
    const bool waiting = op.run == Run::Waiting;
    table_.add_method_async(op.name, [handler, waiting](std::shared_ptr<MethodCall> c, Done done) mutable {
      Params<MethodCall> p(*c);
      using R = decltype(handler(p));
      if constexpr (detail::is_handed_over<R>::value) {
        using Result = typename detail::is_handed_over<R>::result;
        auto work = handler(p);  // reads every parameter here: a missing one fails before any work
        work.start([done = std::move(done)](Result r) mutable { done(to_outcome(std::move(r))); });
      } else if constexpr (std::is_void_v<R>) {
        handler(p);
        done(nlohmann::json(nullptr));
      } else if constexpr (!detail::is_later<R>::value) {
        done(to_outcome(handler(p)));
      } else {
        auto r = handler(p);  // reads every parameter here: a missing one fails before any work
        auto task = [work = std::move(r.work), done = std::move(done)]() mutable {
          Outcome outcome;
          try {
            outcome = to_outcome(work());
          } catch (const std::exception& e) {
            outcome = std::unexpected(std::string(e.what()));
          }
          done(std::move(outcome));
        };
        if (waiting) c->app().spawn_waiting(std::move(task));
        else c->app().spawn(std::move(task));
      }
    });
  }

  dispatch::Registry& table_;
};

}  // namespace vz::dispatch
