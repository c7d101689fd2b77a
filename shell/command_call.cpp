/*
 * Gives each call its answer. answer() passes a CommandResult to the responder and swallows
 * whatever the responder throws. LaterAnswer lets a body answer from any thread: its copies share
 * one Pending, whose atomic flag lets only the first result through and whose destructor answers a
 * failure when none came. run_guarded and start_guarded turn an exception from a body into a
 * "{name} failed" rejection.
 */
#include "shell/command_call.h"

#include <atomic>
#include <exception>

#include "shell/app_state.h"

namespace pelmoran::shell {

Result<AppState*> CommandCall::state() const {
  if (!state_) return err(Error::other("state `AppState` is not managed; command `" + command() + "` cannot run"));
  return state_.get();
}

void answer(Responder& responder, CommandResult result) noexcept {
  // A result marked later is given through its LaterAnswer, so answering it here would answer the
  // call a second time.
  if (result.later) return;
  try {
    if (result.ok) {
      responder.resolve_ordered(std::move(result.value));
    } else {
      responder.reject(nlohmann::json(result.value));
    }
  } catch (...) {
  }
}

struct LaterAnswer::Pending {
  Pending(std::string command, std::shared_ptr<Responder> responder)
      : command(std::move(command)), responder(std::move(responder)) {}
  ~Pending() {
    // Runs when the last LaterAnswer copy goes away, for example after a body threw once it had
    // taken its answer; exchange(true) makes this answer only if no result was given.
    if (!given.exchange(true) && responder) answer(*responder, CommandResult::failure(command + " failed"));
  }

  const std::string command;
  const std::shared_ptr<Responder> responder;
  std::atomic<bool> given{false};
};

LaterAnswer::LaterAnswer(std::string command, std::shared_ptr<Responder> responder)
    : pending_(std::make_shared<Pending>(std::move(command), std::move(responder))) {}

void LaterAnswer::operator()(CommandResult result) const noexcept {
  if (!pending_ || pending_->given.exchange(true) || !pending_->responder) return;
  // Clears the flag so that answer() does not drop the result, since Pending's flag is already
  // spent and no other answer would follow.
  result.later = false;
  answer(*pending_->responder, std::move(result));
}

namespace {

// The answer of a call whose code threw; called from inside a catch block.
CommandResult thrown(std::string_view name) {
  try {
    // Rethrows the exception being handled, so this works only inside a catch block; with no
    // active exception, `throw;` calls std::terminate.
    throw;
  } catch (const std::exception& error) {
    return CommandResult::failure(std::string(name) + " failed: " + error.what());
  } catch (...) {
    return CommandResult::failure(std::string(name) + " failed");
  }
}

}  // namespace

CommandResult run_guarded(std::string_view name, const std::function<CommandResult()>& body) noexcept {
  try {
    return body();
  } catch (...) {
    return thrown(name);
  }
}

void start_guarded(std::string_view name, Responder& responder, const std::function<void()>& start) noexcept {
  try {
    start();
  } catch (...) {
    // Only the throwing path answers here; otherwise `start` answers the call itself.
    answer(responder, thrown(name));
  }
}

}  // namespace pelmoran::shell
