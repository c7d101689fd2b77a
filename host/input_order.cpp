/*
 * Counts per kind the reported events delivered to the page (sent), the page's reports of them
 * (seen) and the reported events still held (queued), and keeps held events in one first-in
 * first-out queue. An event waits until the other kind's seen count reaches the sent count it will
 * follow, or until its deadline passes.
 */
#include "host/input_order.h"

#include <algorithm>

namespace pelmoran::host {

bool InputOrder::arrive(InputEvent event, Clock::time_point now) {
  // Inside a subframe no report ever comes back, so the event neither waits nor counts toward
  // sent.
  if (in_subframe_) event.reported = event.ordered = false;
  Count& before = count(other(event.kind));
  // Held reported events of the other kind go out first and raise sent when they do, so they count
  // as well: with 2 keys sent, 1 seen and 1 key held, a click waits until 3 keydowns are seen.
  const std::size_t waits_for = before.sent + before.queued;
  // While anything is held, every event queues behind it, even one that needs no order, so the
  // queue keeps arrival order.
  if (held_.empty() && (!event.ordered || before.seen >= waits_for)) {
    delivered(event);
    return true;
  }
  // What needs no order goes as soon as its turn comes.
  held_.push_back({event, event.ordered ? waits_for : 0, now + kCap});
  if (event.reported) ++count(event.kind).queued;
  return false;
}

std::optional<InputEvent> InputOrder::take_due(Clock::time_point now) {
  if (held_.empty()) return std::nullopt;
  const Held& front = held_.front();
  Count& before = count(other(front.event.kind));
  // A held event still goes at its deadline, measured kCap from its arrival.
  if (before.seen < front.waits_for) {
    if (now < front.deadline) return std::nullopt;
    // The missing reports are taken as lost, so that they hold nothing later either.
    before.seen = std::min(front.waits_for, before.sent);
  }
  InputEvent event = front.event;
  held_.pop_front();
  if (event.reported) --count(event.kind).queued;
  delivered(event);
  return event;
}

std::optional<InputOrder::Clock::time_point> InputOrder::next_deadline() const {
  if (held_.empty()) return std::nullopt;
  return held_.front().deadline;
}

void InputOrder::page_saw(InputKind kind) {
  Count& c = count(kind);
  // Both caps keep seen at or below sent, so a report with no matching delivery (one from before a
  // reset) changes nothing.
  if (c.seen < c.sent) ++c.seen;
}

void InputOrder::not_sent(InputKind kind) {
  Count& c = count(kind);
  if (c.sent > c.seen) --c.sent;
}

void InputOrder::set_in_subframe(bool inside) {
  if (inside && !in_subframe_) {
    // Reports still outstanding can no longer come from inside the frame, so they count as seen
    // and nothing held waits on them.
    for (Count& c : counts_) c.seen = c.sent;
    for (Held& h : held_) h.waits_for = 0;
  }
  in_subframe_ = inside;
}

void InputOrder::reset() {
  // queued is kept: held reported events are still held, and they raise sent from zero once
  // delivered.
  for (Count& c : counts_) c.sent = c.seen = 0;
  for (Held& h : held_) h.waits_for = 0;
  in_subframe_ = false;
}

void InputOrder::delivered(const InputEvent& event) {
  if (event.reported && !in_subframe_) ++count(event.kind).sent;
}

}  // namespace pelmoran::host
