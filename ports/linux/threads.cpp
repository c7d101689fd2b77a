/*
 * Runs `body` on a new pthread with the asked stack size and name, and blocks until it finishes,
 * so the caller gets a large stack without lasting concurrency.
 */
#include "ports/threads.h"

#include <pthread.h>

#include <string>

namespace pelmoran::ports {
namespace {

struct Job {
  std::function<void()> body;
  std::string name;
};

void* thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), job->name.c_str());
  job->body();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread(std::size_t stack_bytes, std::string_view name, std::function<void()> body) {
  // Linux thread names hold at most 15 characters plus the terminator, so longer names are cut to
  // fit.
  Job job{std::move(body), std::string(name.substr(0, 15))};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // `job` lives on this stack; the thread may use it only because the join below waits for it.
  if (error == 0) error = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) return err(Error::io(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace pelmoran::ports
