#include "host/input_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmoran::host {
namespace {

using namespace std::chrono_literals;
using Clock = InputOrder::Clock;

constexpr InputEvent kKeyPress{InputKind::Key, true, true};
constexpr InputEvent kKeyRelease{InputKind::Key, false, true};
constexpr InputEvent kButtonPress{InputKind::Pointer, true, true};
constexpr InputEvent kButtonRelease{InputKind::Pointer, false, true};
constexpr InputEvent kHover{InputKind::Pointer, false, false};

// Everything that is due now, in the order it goes.
std::vector<InputKind> due(InputOrder& order, Clock::time_point now) {
  std::vector<InputKind> kinds;
  while (auto event = order.take_due(now)) kinds.push_back(event->kind);
  return kinds;
}

TEST(InputOrder, AClickWaitsForTheKeysTypedBeforeItAndKeysAfterItWaitForTheClick) {
  InputOrder order;
  const auto t0 = Clock::now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(order.arrive(kKeyPress, t0));
    EXPECT_TRUE(order.arrive(kKeyRelease, t0));
  }
  EXPECT_FALSE(order.arrive(kButtonPress, t0));
  EXPECT_FALSE(order.arrive(kButtonRelease, t0));
  EXPECT_FALSE(order.arrive(kKeyPress, t0));  // typed into the field just clicked
  EXPECT_FALSE(order.arrive(kHover, t0));     // behind held events, even what needs no order

  order.page_saw(InputKind::Key);
  order.page_saw(InputKind::Key);
  EXPECT_TRUE(due(order, t0).empty());
  order.page_saw(InputKind::Key);
  EXPECT_EQ(due(order, t0), (std::vector{InputKind::Pointer, InputKind::Pointer}));
  EXPECT_TRUE(order.holding());

  order.page_saw(InputKind::Pointer);
  EXPECT_EQ(due(order, t0), (std::vector{InputKind::Key, InputKind::Pointer}));
  EXPECT_FALSE(order.holding());
  EXPECT_FALSE(order.next_deadline());
}

TEST(InputOrder, NothingWaitsOnceThePageHasSeenEverything) {
  InputOrder order;
  const auto t0 = Clock::now();
  EXPECT_TRUE(order.arrive(kHover, t0));  // hovering never waits for keys
  EXPECT_TRUE(order.arrive(kKeyPress, t0));
  EXPECT_TRUE(order.arrive(kHover, t0));
  order.page_saw(InputKind::Key);
  EXPECT_TRUE(order.arrive(kButtonPress, t0));
  order.page_saw(InputKind::Pointer);
  EXPECT_TRUE(order.arrive(kKeyPress, t0));
  EXPECT_FALSE(order.holding());
}

TEST(InputOrder, ALostReportHoldsOnlyUntilTheCapAndNothingAfterIt) {
  InputOrder order;
  const auto t0 = Clock::now();
  ASSERT_TRUE(order.arrive(kKeyPress, t0));  // a key whose keydown never comes
  ASSERT_FALSE(order.arrive(kButtonPress, t0));
  EXPECT_EQ(order.next_deadline(), t0 + InputOrder::kCap);
  EXPECT_TRUE(due(order, t0 + InputOrder::kCap - 1ms).empty());
  EXPECT_EQ(due(order, t0 + InputOrder::kCap), std::vector{InputKind::Pointer});

  // The lost keydown is written off; its late arrival gives no credit to the next key.
  order.page_saw(InputKind::Pointer);
  order.page_saw(InputKind::Key);
  const auto t1 = t0 + 2 * InputOrder::kCap;
  ASSERT_TRUE(order.arrive(kKeyPress, t1));
  EXPECT_FALSE(order.arrive(kButtonPress, t1));
}

TEST(InputOrder, ReportsBeyondWhatWasSentGiveNoCredit) {
  InputOrder order;
  const auto t0 = Clock::now();
  for (int i = 0; i < 5; ++i) order.page_saw(InputKind::Key);  // a page that posts on its own
  ASSERT_TRUE(order.arrive(kKeyPress, t0));
  EXPECT_FALSE(order.arrive(kButtonPress, t0));
}

TEST(InputOrder, AKeyHandedBackByTheViewIsNotAwaited) {
  InputOrder order;
  const auto t0 = Clock::now();
  ASSERT_TRUE(order.arrive(kKeyPress, t0));
  order.page_saw(InputKind::Key);
  ASSERT_TRUE(order.arrive(kKeyPress, t0));  // the same press, handed back unhandled
  order.not_sent(InputKind::Key);
  EXPECT_TRUE(order.arrive(kButtonPress, t0));
}

TEST(InputOrder, ANewDocumentReleasesWhatWasHeldAndForgetsTheCounts) {
  InputOrder order;
  const auto t0 = Clock::now();
  ASSERT_TRUE(order.arrive(kKeyPress, t0));
  ASSERT_FALSE(order.arrive(kButtonPress, t0));
  ASSERT_FALSE(order.arrive(kKeyPress, t0));
  order.reset();
  EXPECT_EQ(due(order, t0), (std::vector{InputKind::Pointer, InputKind::Key}));
  // Both released presses count in the new document.
  EXPECT_FALSE(order.arrive(kButtonPress, t0));
  order.page_saw(InputKind::Key);
  EXPECT_EQ(due(order, t0), std::vector{InputKind::Pointer});
}

TEST(InputOrder, InsideASubframeNothingIsCountedOrHeld) {
  InputOrder order;
  const auto t0 = Clock::now();
  ASSERT_TRUE(order.arrive(kKeyPress, t0));
  ASSERT_FALSE(order.arrive(kButtonPress, t0));  // a click into the frame
  order.set_in_subframe(true);                   // its keydowns will never be reported
  EXPECT_EQ(due(order, t0), std::vector{InputKind::Pointer});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(order.arrive(kKeyPress, t0));
    EXPECT_TRUE(order.arrive(kButtonPress, t0));
  }

  // Back in the page, what it reports is awaited again.
  order.set_in_subframe(false);
  ASSERT_TRUE(order.arrive(kKeyPress, t0));
  EXPECT_FALSE(order.arrive(kButtonPress, t0));
  order.page_saw(InputKind::Key);
  EXPECT_EQ(due(order, t0), std::vector{InputKind::Pointer});
}

}  // namespace
}  // namespace pelmoran::host
