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

}  // namespace
