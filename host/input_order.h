#pragma once
// Keeps typed keys and pointer presses in the order the player made them. WebKit sends a key to
// the web process only once the previous one was handled there, while pointer events take their
// own way: under a busy web process a click into another field overtook the letters typed before
// it, and they landed in the new field. So an event of one kind that comes while the page has not
// yet seen every reported event of the other kind (keydown for a key press, mousedown for a button
// press) is held, and every later event with it, until the page has seen them or a short cap has
// passed (a report that never comes, say a key an input method kept, must not stall the pointer).
// No toolkit here: the view's side copies and delivers the events in the order this decides.
#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace pelmoran::host {

enum class InputKind { Key, Pointer };

struct InputEvent {
  InputKind kind;
  bool reported;  // the page reports it: a key press (keydown) or a button press (mousedown)
  bool ordered;   // its order against the other kind matters (keys, presses, releases, drags)
};

class InputOrder {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for a loaded web process, short enough that a lost report is only a hitch.
  static constexpr std::chrono::milliseconds kCap{1000};

  // An event reaches the view. True: deliver it now. False: it is held behind the others.
  bool arrive(InputEvent event, Clock::time_point now);
  // The first held event once its turn has come; it is delivered then.
  std::optional<InputEvent> take_due(Clock::time_point now);
  // When the first held event goes at the latest; nothing while nothing is held.
  std::optional<Clock::time_point> next_deadline() const;
  bool holding() const { return held_.empty() == false; }

  // The page saw a keydown or a mousedown.
  void page_saw(InputKind kind);
  // A delivered key press the view did not pass on to the page after all.
  void not_sent(InputKind kind);
  // The focus went into a frame the page cannot see into (no report comes from there), or came
  // back. Inside, nothing is counted or held; going in writes off what was not reported yet.
  void set_in_subframe(bool inside);
  // A new document or web process: what went before is never reported; held events are due.
  void reset();

 private:
  struct Held {
    InputEvent event;
    std::size_t waits_for;  // reports of the other kind it waits for
    Clock::time_point deadline;
  };
  struct Count {
    std::size_t sent = 0;    // reported events delivered to the page
    std::size_t seen = 0;    // reports received, never more than sent
    std::size_t queued = 0;  // reported events held
  };

  Count& count(InputKind kind) { return counts_[static_cast<std::size_t>(kind)]; }
  static InputKind other(InputKind kind) { return kind == InputKind::Key ? InputKind::Pointer : InputKind::Key; }
  void delivered(const InputEvent& event);

  std::array<Count, 2> counts_{};
  std::deque<Held> held_;
  bool in_subframe_ = false;
};

}  // namespace pelmoran::host
