/*
 * Looks up each invocation in the command table. It runs the body on the calling thread or on a
 * thread pool, as the table's RunsOn says, and answers through the responder. The pool is created
 * on first async use. A counter of tasks in flight decides whether the destructor joins the pool
 * or leaves its threads running.
 */
#include "shell/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/startup.h"

namespace pelmoran::shell {
namespace {

// Runs the body and answers; a body that throws is answered with a plain text.
void run_and_answer(const CommandBody& body, CommandCall& call, Responder& responder) noexcept {
  // A null body answers "not available". run_guarded turns a throwing body into a failure answer.
  call.finish(responder, run_guarded(call.command(), [&] { return body ? body(call) : call.not_available(); }));
}

}  // namespace

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

struct Dispatcher::Runtime {
  // hardware_concurrency may return 0, so at least two threads are used.
  asio::thread_pool pool{std::max(2u, std::thread::hardware_concurrency())};
  std::atomic<int> running{0};
};

Dispatcher::Dispatcher(CommandServices services, StateLookup state, CommandTable table)
    : services_(services),
      state_(state ? std::move(state) : StateLookup(managed_app_state_if_any)),
      table_(std::move(table)) {}

Dispatcher::~Dispatcher() {
  if (!runtime_) return;
  // Joins only when no task is in flight. Otherwise the Runtime is released without being
  // destroyed, so still-running tasks keep a live pool and counter.
  if (runtime_->running.load() == 0) {
    runtime_->pool.join();
  } else {
    // A task still runs (an install can take minutes): its threads end with the process.
    (void)runtime_.release();
  }
}

Dispatcher::Runtime& Dispatcher::runtime() {
  // call_once makes concurrent first calls build a single Runtime.
  std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
  return *runtime_;
}

bool Dispatcher::invoke(Invocation invocation) {
  const CommandSpec* spec = table_.find(invocation.command);
  if (!spec) return false;
  auto responder = std::move(invocation.responder);
  // A known command with no responder is taken (true) but not run.
  if (!responder) return true;  // nobody to answer; nothing to run for
  CommandCall call(std::move(invocation.command), std::move(invocation.window), std::move(invocation.payload), state_(),
                   services_, responder);

  if (spec->runs == RunsOn::kMainThread) {
    run_and_answer(spec->body, call, *responder);
    return true;
  }
  Runtime& rt = runtime();
  // Counted before posting, so the destructor never sees zero while a task is queued.
  rt.running.fetch_add(1);
  try {
    asio::post(rt.pool, [body = spec->body, call = std::move(call), responder, &rt]() mutable {
      run_and_answer(body, call, *responder);
      rt.running.fetch_sub(1);
    });
  } catch (const std::exception& error) {
    // If posting throws, the count is undone and the call is answered with the failure text.
    rt.running.fetch_sub(1);
    answer(*responder, CommandResult::failure(std::string("failed to spawn task: ") + error.what()));
  }
  return true;
}

}  // namespace pelmoran::shell
