#pragma once
// Work for the GTK main thread, run strictly in the order it was queued, whichever thread queued
// it. Answers and events share one queue so a page sees them in the order they were produced.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pelmoran::host {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // Any thread. Dropped once the queue is closed.
  void push(std::function<void()> task);

  // Main thread: what is still queued is dropped.
  void close();

 private:
  static int drain_source(void* data);
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace pelmoran::host
