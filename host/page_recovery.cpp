#include "host/page_recovery.h"

#include <algorithm>

#include "host/own_page.h"

namespace pelmoran::host {
namespace {

// A loss this long after the one before starts afresh.
constexpr std::chrono::minutes kCalmAfter{1};

// The first reload at once; a page lost again and again is asked for ever more slowly, up to every
// 30 s, so that a page that cannot stay does not keep the machine busy.
std::chrono::milliseconds delay_after(int losses) {
  if (losses == 0) return std::chrono::milliseconds(0);
  const int doublings = std::min(losses - 1, 5);
  return std::min(std::chrono::milliseconds(1000 << doublings), std::chrono::milliseconds(30000));
}

}  // namespace

PageRecovery::PageRecovery(std::string page) : page_(std::move(page)) {}

PageRecovery::Step PageRecovery::committed(std::string_view uri, Time now) {
  shows_page_ = is_own_page(uri, page_);
  return shows_page_ ? std::nullopt : lost(now);
}

PageRecovery::Step PageRecovery::failed(bool after_commit, Time now) {
  // Before its commit the document before it stays, unless there was none of ours.
  if (after_commit) shows_page_ = false;
  return shows_page_ ? std::nullopt : lost(now);
}

PageRecovery::Step PageRecovery::process_ended(Time now) {
  shows_page_ = false;
  return lost(now);
}

bool PageRecovery::reload_due() {
  due_ = false;
  return !shows_page_;
}

PageRecovery::Step PageRecovery::lost(Time now) {
  if (due_) return std::nullopt;
  if (last_loss_ && now - *last_loss_ > kCalmAfter) losses_ = 0;
  last_loss_ = now;
  due_ = true;
  return Reload{delay_after(losses_++)};
}

}  // namespace pelmoran::host
