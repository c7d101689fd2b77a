#pragma once
// What commands and handlers need of the windowing host: the events of base/event_sink.h and the
// main thread. The GTK implementation lives in host/; tests use a recording fake.
#include <functional>

#include "base/event_sink.h"

namespace pelmoran::shell {

class ShellHost : public EventSink {
 public:
  // Runs `task` on the main (event loop) thread, after everything queued before it.
  virtual void run_on_main(std::function<void()> task) = 0;
};

}  // namespace pelmoran::shell
