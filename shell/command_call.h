#pragma once
// What a command body sees of one call: the arguments, the shared state, the services the host
// lends, and the answer it gives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"
#include "shell/command.h"
#include "shell/command_args.h"

namespace pelmoran::ports {
class SecretStore;
}

namespace pelmoran::shell {

struct AppState;
class PopupWindows;
class ShellHost;

// What a command body answers: its success value or its rejection value. Values are kept as
// ordered JSON so that records keep their members' declaration order; generic objects (AppError,
// settings) arrive already sorted and stay so.
struct CommandResult {
  bool ok = true;
  nlohmann::ordered_json value;
  bool later = false;  // the body answers through a LaterAnswer instead

  // What a body returns once it has taken the call's LaterAnswer.
  static CommandResult answered_later() {
    CommandResult result;
    result.later = true;
    return result;
  }

  static CommandResult success(nlohmann::ordered_json value) { return {true, std::move(value)}; }
  // Rejects with a plain text: argument errors, and the failures of all but the game and install commands.
  static CommandResult failure(std::string text) { return {false, nlohmann::ordered_json(std::move(text))}; }
  static CommandResult failure(const Error& error) { return failure(error.text()); }
  // Rejects with the error's bridge form, the AppError object tagged by "kind".
  static CommandResult error_object(const Error& error) {
    return {false, nlohmann::ordered_json(app_error_to_value(error))};
  }

  // The outcome of the work a command did: its value (null when it has none, or when an optional
  // value is empty), or its failure as a plain text.
  template <class T>
  static CommandResult from(Result<T> outcome);
  // The same for the game and install commands, whose failure is the AppError object.
  template <class T>
  static CommandResult from_with_error_object(Result<T> outcome);

 private:
  template <class T>
  static nlohmann::ordered_json value_of(T&& value);
};

// The one answer of a call: resolves with the success value or rejects with the rejection value.
// A responder that throws loses its answer; nothing escapes. A result answered later answers
// nothing here.
void answer(Responder& responder, CommandResult result) noexcept;

// The answer of a call whose body gives it later, from any thread, so that no thread waits for
// what the body started. Copies share the one answer: the first result given is the call's. When
// the last copy goes without one, the call is answered "{command} failed", never left unanswered.
class LaterAnswer {
 public:
  LaterAnswer() = default;  // answers nobody
  LaterAnswer(std::string command, std::shared_ptr<Responder> responder);

  void operator()(CommandResult result) const noexcept;

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

// Runs `body`; whatever it throws becomes the failure "{name} failed: {what}" ("{name} failed").
CommandResult run_guarded(std::string_view name, const std::function<CommandResult()>& body) noexcept;

// Runs `start`, which answers the call through `responder` itself, now or later; if it throws, the
// call is answered as run_guarded answers a body that threw.
void start_guarded(std::string_view name, Responder& responder, const std::function<void()>& start) noexcept;

// What a body needs before it can run (the shared state, its arguments, a service the host lends),
// each read already. then(body) runs the body with their values; when one is missing, the first
// in the order given answers the call instead (its text names the command, and the argument or
// the state), and the body does not run. Lent objects (the state, a service) arrive as references:
// one that was read is never null.
template <class... T>
class Inputs {
 public:
  explicit Inputs(Result<T>... read) : read_(std::move(read)...) {}

  template <class Body>
  CommandResult then(Body&& body) && {
    std::optional<CommandResult> missing;
    std::apply([&](auto&... read) { (note_missing(missing, read), ...); }, read_);
    if (missing) return std::move(*missing);
    return std::apply([&](auto&... read) { return body(value_of(read)...); }, read_);
  }

 private:
  template <class V>
  static void note_missing(std::optional<CommandResult>& missing, const Result<V>& read) {
    if (!missing && !read) missing = CommandResult::failure(read.error());
  }
  template <class V>
  static decltype(auto) value_of(Result<V>& read) {
    if constexpr (std::is_pointer_v<V>) {
      return *read.value();
    } else {
      return std::move(read).value();
    }
  }

  std::tuple<Result<T>...> read_;
};

template <class... T>
Inputs<T...> inputs(Result<T>... read) {
  return Inputs<T...>(std::move(read)...);
}

// What the host lends the command bodies. A body whose service is missing answers that it is
// not available.
struct CommandServices {
  ShellHost* host = nullptr;              // events of games, installs and the updater; main thread
  PopupWindows* popups = nullptr;         // the notification window
  ports::SecretStore* secrets = nullptr;  // the desktop's credential store
};

// One call as a command body sees it.
class CommandCall {
 public:
  CommandCall(std::string command, std::string window, CommandArgs::Payload payload, std::shared_ptr<AppState> state,
              CommandServices services = {}, std::shared_ptr<Responder> responder = {})
      : args_(std::move(command), std::move(payload)),
        window_(std::move(window)),
        state_(std::move(state)),
        services_(services),
        responder_(std::move(responder)) {}

  const std::string& command() const { return args_.command(); }
  const std::string& window() const { return window_; }  // label of the calling window
  const CommandArgs& args() const { return args_; }
  // The shared state, or the answer naming the missing state.
  Result<AppState*> state() const;
  // A service the host lends, or "{command} is not available in this build".
  Result<ShellHost*> host() const { return lent(services_.host); }
  Result<PopupWindows*> popups() const { return lent(services_.popups); }
  Result<ports::SecretStore*> secrets() const { return lent(services_.secrets); }

  // "{command} is not available in this build": what a body answers without its service.
  CommandResult not_available() const { return CommandResult::failure(not_available_text()); }

  // The call's answer, for a body that gives it later and returns CommandResult::answered_later().
  // Every copy shares one answer, so a body that throws after taking it is still answered once.
  LaterAnswer answer_later() const {
    if (!later_) later_.emplace(command(), responder_);
    return *later_;
  }
  // Gives `result` as the call's answer: through the answer a body took, or at once.
  void finish(Responder& responder, CommandResult result) const noexcept {
    if (!later_) return answer(responder, std::move(result));
    if (!result.later) (*later_)(std::move(result));
  }

 private:
  std::string not_available_text() const { return command() + " is not available in this build"; }
  template <class S>
  Result<S*> lent(S* service) const {
    if (!service) return err(Error::other(not_available_text()));
    return service;
  }

  CommandArgs args_;
  std::string window_;
  std::shared_ptr<AppState> state_;  // held for the whole call
  CommandServices services_;
  std::shared_ptr<Responder> responder_;  // none: an answer given later reaches nobody
  mutable std::optional<LaterAnswer> later_;
};

using CommandBody = std::function<CommandResult(CommandCall&)>;

template <class T>
CommandResult CommandResult::from(Result<T> outcome) {
  if (!outcome) return failure(outcome.error());
  if constexpr (std::is_void_v<T>) {
    return success(nullptr);
  } else {
    return success(value_of(std::move(outcome).value()));
  }
}

template <class T>
CommandResult CommandResult::from_with_error_object(Result<T> outcome) {
  if (!outcome) return error_object(outcome.error());
  return from(std::move(outcome));
}

template <class T>
nlohmann::ordered_json CommandResult::value_of(T&& value) {
  if constexpr (requires {
                  value.has_value();
                  *value;
                }) {
    return value ? nlohmann::ordered_json(*std::forward<T>(value)) : nlohmann::ordered_json(nullptr);
  } else {
    return nlohmann::ordered_json(std::forward<T>(value));
  }
}

}  // namespace pelmoran::shell
