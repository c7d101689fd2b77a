#include "ports/desktop.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "ports/process.h"

namespace pelmoran::ports {
namespace {

constexpr const char* kOpener = "xdg-open";

// The last line the opener wrote ("xdg-open: no method available for opening '…'").
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  const auto start = text.find_last_of('\n');
  return utf8_lossy(start == std::string_view::npos ? text : text.substr(start + 1));
}

static_assert(kMostOpenersHeld == 32, "kTooManyOpeners names the number");

// Openers started and not yet let go of.
std::atomic<std::size_t> openers_held{0};

bool take_opener_place() {
  std::size_t held = openers_held.load();
  do {
    if (held >= kMostOpenersHeld) return false;
  } while (!openers_held.compare_exchange_weak(held, held + 1));
  return true;
}

}  // namespace

Result<void> open_with_desktop(std::string_view target) {
  if (!take_opener_place()) return err(Error::other(std::string(kTooManyLinkOpeners)));
  // A helper that cannot start is told at once, on this thread; one that started is told later,
  // on the waiting place's, and its verdict is nobody's concern.
  struct Start {
    std::mutex mutex;
    bool returned = false;
    std::optional<Error> failed;
  };
  auto start = std::make_shared<Start>();
  // An absolute URL or path never starts with "-", so xdg-open cannot read it as an option.
  run_helper(
      {kOpener, std::string(target)}, kOpenerVerdictBound,
      [start](Result<HelperEnd> ended) {
        std::lock_guard held(start->mutex);
        if (!ended && !start->returned) start->failed = std::move(ended).error();
      },
      HelperAfterwards{nullptr, [] { openers_held.fetch_sub(1); }});
  std::lock_guard held(start->mutex);
  start->returned = true;
  if (start->failed) return err(std::move(*start->failed));
  return {};
}

void open_with_desktop_then(std::string_view target, OpenerVerdict verdict, std::chrono::milliseconds bound,
                            OpenerEnded ended) {
  if (!take_opener_place()) {
    verdict(err(Error::other(std::string(kTooManyOpeners))));
    if (ended) ended();
    return;
  }
  run_helper(
      {kOpener, std::string(target)}, bound,
      [verdict = std::move(verdict)](Result<HelperEnd> ended) {
        if (!ended) return verdict(err(std::move(ended).error()));
        const HelperEnd& end = ended.value();
        if (!end.exit_code || *end.exit_code == 0) return verdict({});
        std::string said = last_line(end.error_output);
        if (said.empty()) said = std::string(kOpener) + " ended with code " + std::to_string(*end.exit_code);
        verdict(err(Error::other(std::move(said))));
      },
      HelperAfterwards{std::move(ended), [] { openers_held.fetch_sub(1); }});
}

}  // namespace pelmoran::ports
