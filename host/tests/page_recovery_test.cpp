#include "host/page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmoran::host {
namespace {

using namespace std::chrono_literals;
using Time = PageRecovery::Time;

constexpr const char* kPage = "pelmoran-app://localhost/index.html";

// The delays the steps name, or -1 for no reload; each event `gap` after the one before.
struct Recording {
  PageRecovery recovery{kPage};
  Time now{};
  std::vector<long> delays;

  void note(PageRecovery::Step step) { delays.push_back(step ? static_cast<long>(step->delay.count()) : -1); }
  // The page was loaded again once the step's delay passed, and came up.
  void reloaded() {
    ASSERT_TRUE(recovery.reload_due());
    note(recovery.committed(kPage, now));
  }
};

TEST(PageRecovery, ThePageIsLoadedAgainOnlyWhenTheMainFrameLostIt) {
  Recording run;
  run.note(run.recovery.committed(kPage, run.now));
  // Refused or blocked before its commit: the page before it is still there.
  run.note(run.recovery.failed(false, run.now));
  EXPECT_TRUE(run.recovery.shows_page());
  run.note(run.recovery.committed("pelmoran-app://localhost/index.html#/market", run.now));
  EXPECT_EQ(run.delays, (std::vector<long>{-1, -1, -1}));

  // A document elsewhere, a load broken after its commit, the web process gone: at once.
  for (int what = 0; what < 3; ++what) {
    Recording lost;
    lost.note(lost.recovery.committed(kPage, lost.now));
    if (what == 0) lost.note(lost.recovery.committed("https://pelmoran-streams.net/watch", lost.now));
    if (what == 1) lost.note(lost.recovery.failed(true, lost.now));
    if (what == 2) lost.note(lost.recovery.process_ended(lost.now));
    EXPECT_EQ(lost.delays, (std::vector<long>{-1, 0})) << what;
    EXPECT_FALSE(lost.recovery.shows_page());
    lost.reloaded();
    EXPECT_TRUE(lost.recovery.shows_page());
  }

  // The first load of the page failed before anything of ours was shown.
  Recording first;
  first.note(first.recovery.failed(false, first.now));
  EXPECT_EQ(first.delays, (std::vector<long>{0}));
}

// The asset scheme answers every spelling of its host and every path with a page: none of them is
// the page, and each is brought back.
TEST(PageRecovery, AnyOtherAddressOfOursIsALoss) {
  const char* elsewhere[] = {
      "pelmoran-app://LOCALHOST/index.html",
      "pelmoran-app://LocalHost/",
      "pelmoran-app://localhost./index.html",
      "pelmoran-app://localhost/market",
      "pelmoran-app://localhost/index.html?route#/market",
      "pelmoran-app://localhost/notify.html",
  };
  for (const char* uri : elsewhere) {
    Recording run;
    run.note(run.recovery.committed(kPage, run.now));
    run.note(run.recovery.committed(uri, run.now));
    EXPECT_EQ(run.delays, (std::vector<long>{-1, 0})) << uri;
    EXPECT_FALSE(run.recovery.shows_page()) << uri;
    run.reloaded();
    EXPECT_TRUE(run.recovery.shows_page()) << uri;
  }
}

TEST(PageRecovery, OneReloadAtATimeAndNoneOnceThePageIsBack) {
  Recording run;
  run.note(run.recovery.committed(kPage, run.now));
  run.note(run.recovery.process_ended(run.now));
  // A second sign of the same loss while the reload waits adds none.
  run.note(run.recovery.failed(true, run.now));
  EXPECT_EQ(run.delays, (std::vector<long>{-1, 0, -1}));
  // The page came back by itself meanwhile: the wait ends without a load.
  run.note(run.recovery.committed(kPage, run.now));
  EXPECT_FALSE(run.recovery.reload_due());
}

TEST(PageRecovery, APageLostAgainAndAgainIsAskedForMoreSlowlyUntilAMinuteOfCalm) {
  Recording run;
  run.note(run.recovery.committed(kPage, run.now));
  for (int i = 0; i < 8; ++i) {
    run.now += 2s;
    run.note(run.recovery.process_ended(run.now));
    run.reloaded();
  }
  EXPECT_EQ(run.delays,
            (std::vector<long>{-1, 0, -1, 1000, -1, 2000, -1, 4000, -1, 8000, -1, 16000, -1, 30000, -1, 30000, -1}));
  run.now += 61s;
  EXPECT_EQ(run.recovery.process_ended(run.now)->delay, 0ms);
}

}  // namespace
}  // namespace pelmoran::host
