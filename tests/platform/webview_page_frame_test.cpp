#include "src/platform/standin/webview_page_frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::standin::BgraImage;
using platform::standin::PageFrame;

TEST(PageFrame, OnlyAPageACaptureComposedIsRefreshedAndThenOnceAtATime) {
  PageFrame frame;
  EXPECT_FALSE(frame.queue_refresh()) << "a page no capture has wanted";
  EXPECT_FALSE(frame.queue_refresh());
  frame.watch();
  EXPECT_TRUE(frame.queue_refresh());
  EXPECT_FALSE(frame.queue_refresh()) << "one refresh is already queued";
  frame.refresh_started();
  EXPECT_TRUE(frame.queue_refresh()) << "a change after the refresh began asks again";
}

TEST(PageFrame, KeepsTheNewestPictureAndOffersItOnlyWhileNoChangeIsNewer) {
  PageFrame frame;
  EXPECT_EQ(frame.fresh_since(0), nullptr);
  EXPECT_EQ(frame.last(), nullptr);
  auto older = std::make_shared<const BgraImage>(2, 2);
  auto newer = std::make_shared<const BgraImage>(2, 2);
  frame.offer(newer, 200);
  frame.offer(older, 100);
  EXPECT_EQ(frame.last(), newer) << "an older picture offered late does not replace a newer one";
  EXPECT_EQ(frame.fresh_since(200), newer);
  EXPECT_EQ(frame.fresh_since(201), nullptr) << "the page changed after the picture";
  EXPECT_EQ(frame.last(), newer);
}

// A kept picture stands without a query while the page has told of no change
// since a query found it current, on the same document; a change told while
// that query was under way still counts.
TEST(PageFrame, AKeptPictureStandsUnaskedOnlyUntilThePageTellsOfAChangeOrLoadsAnother) {
  PageFrame frame;
  frame.current_as_of(frame.changes(), 1);
  EXPECT_EQ(frame.unchanged(1), nullptr) << "no picture yet";
  auto picture = std::make_shared<const BgraImage>(2, 2);
  frame.offer(picture, 100);
  EXPECT_EQ(frame.unchanged(1), nullptr) << "never found current by a query";
  frame.current_as_of(frame.changes(), 1);
  EXPECT_EQ(frame.unchanged(1), picture);
  EXPECT_EQ(frame.unchanged(2), nullptr) << "another document";
  const std::uint64_t before_query = frame.changes();
  frame.note_change();
  EXPECT_EQ(frame.unchanged(1), nullptr) << "the page told of a change";
  frame.current_as_of(before_query, 1);
  EXPECT_EQ(frame.unchanged(1), nullptr) << "told while the query was under way";
  frame.current_as_of(frame.changes(), 1);
  EXPECT_EQ(frame.unchanged(1), picture);
}

}  // namespace
