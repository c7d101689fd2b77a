#pragma once
// What commands and handlers need of the windowing host. The GTK implementation lives in host/;
// tests use a recording fake.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmoran::shell {

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Sends an event to every window, or to the one labelled `window`. Payloads reach the page
  // as JSON values. Safe from any thread; delivery happens on the main thread in call order.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_to(std::string_view window, std::string_view event, const nlohmann::json& payload) = 0;
  // A record payload whose members keep their declaration order (game-state, install-progress).
  virtual void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
    emit(event, nlohmann::json(payload));
  }

  // Runs `task` on the main (event loop) thread, after everything queued before it.
  virtual void run_on_main(std::function<void()> task) = 0;
};

}  // namespace pelmoran::shell
