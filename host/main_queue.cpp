/*
 * Collects tasks from any thread in a mutex-guarded deque and keeps at most one GLib idle source
 * pending on the default main context; that source drains the deque on the main thread. The source
 * owns a shared_ptr to the queue, freed by its destroy notify, so the queue lives until the drain
 * has run. close stops pushes and drains alike.
 */
#include "host/main_queue.h"

#include <glib.h>

namespace pelmoran::host {

void MainQueue::push(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainQueue::drain_source, new std::shared_ptr<MainQueue>(shared_from_this()),
                        [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void MainQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  tasks_.clear();
}

int MainQueue::drain_source(void* data) {
  (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
  return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty() || closed_) {
        scheduled_ = false;
        return;
      }
      // The task leaves the deque and the lock is released before it runs, so a task may push
      // again without deadlock.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task's failure is its own; the ones after it still run.
    }
  }
}

}  // namespace pelmoran::host
