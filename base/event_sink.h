#pragma once
// Where the subsystems send the events that reach the pages (install-progress, game-state, the
// updater's download progress). The shell's host implements it; tests record what arrives.
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmoran {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends an event to every window, or to the one labelled `window`. Payloads reach the page as
  // JSON values. Safe from any thread; delivery keeps the order of the calls.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_to(std::string_view window, std::string_view event, const nlohmann::json& payload) = 0;
  // A record payload whose members keep their declaration order (game-state, install-progress).
  virtual void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
    emit(event, nlohmann::json(payload));
  }
};

}  // namespace pelmoran
