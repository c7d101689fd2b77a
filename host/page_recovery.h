#pragma once
// When a view's main frame has lost its page of ours, and when to load the page again. It hears
// the main frame's loads and the end of the web process, each with the time it happened; it keeps
// no clock: the caller waits the delay a step names, then asks whether the reload is still due.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelmoran::host {

class PageRecovery {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // Load the page again once `delay` has passed.
  struct Reload {
    std::chrono::milliseconds delay;
  };
  using Step = std::optional<Reload>;

  // `page`: the address of the view's page (own_page.h); whatever else the main frame shows is a loss.
  explicit PageRecovery(std::string page);

  // A main-frame document was committed at `uri`.
  Step committed(std::string_view uri, Time now);
  // A main-frame load failed, before its document was committed or after; a load cancelled by the
  // next one is not a failure.
  Step failed(bool after_commit, Time now);
  // The web process ended: crashed, killed, or out of memory.
  Step process_ended(Time now);
  // The delay of the last step has passed: whether the page is still to be loaded.
  bool reload_due();

  bool shows_page() const { return shows_page_; }

 private:
  Step lost(Time now);

  std::string page_;
  bool shows_page_ = false;
  bool due_ = false;  // a reload is waiting; a loss meanwhile adds none
  int losses_ = 0;    // in a row, each within a minute of the one before
  std::optional<Time> last_loss_;
};

}  // namespace pelmoran::host
