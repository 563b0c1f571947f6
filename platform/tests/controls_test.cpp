#include "pp/platform/controls.h"

#include <gtest/gtest.h>

#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"

namespace pp {
namespace {

TEST(CheckBox, ClickHandlerRunsExactlyWhenTheStateChanges) {
  CheckBox box;
  int clicks = 0;
  box.onClick = [&] { ++clicks; };
  box.setChecked(false);
  EXPECT_EQ(clicks, 0);
  box.setChecked(true);
  box.setChecked(true);
  EXPECT_EQ(clicks, 1);
  box.click();
  EXPECT_FALSE(box.checked());
  EXPECT_EQ(clicks, 2);
}

TEST(Timer, FiresWhileEnabledAndRestartsOnIntervalChange) {
  ManualClock clock;
  PollLoop loop(clock);
  int ticks = 0;
  {
    Timer t(loop, 100);
    t.onTimer = [&] { ++ticks; };
    loop.advance(Millis(500));
    EXPECT_EQ(ticks, 0);
    t.setEnabled(true);
    loop.advance(Millis(250));
    EXPECT_EQ(ticks, 2);
    t.setInterval(10);  // restarts: next tick 10 ms from now
    loop.advance(Millis(10));
    EXPECT_EQ(ticks, 3);
    t.setEnabled(false);
    loop.advance(Millis(1000));
    EXPECT_EQ(ticks, 3);
    t.setEnabled(true);
  }
  EXPECT_EQ(loop.liveHandles(), 0u);
}

TEST(ExceptionText, FullStopAddedOnlyAfterCharactersSortingAfterDot) {
  EXPECT_EQ(exceptionMessageText("Not connected"), "Not connected.");
  EXPECT_EQ(exceptionMessageText("Done."), "Done.");
  EXPECT_EQ(exceptionMessageText("Really!"), "Really!");
  EXPECT_EQ(exceptionMessageText("(10061)"), "(10061)");
  EXPECT_EQ(exceptionMessageText(""), "");
}

TEST(Color, StoresBlueGreenRed) {
  EXPECT_EQ(colors::kGreen.value, 0x008000u);
  EXPECT_EQ(Color::rgb(1, 2, 3).value, 0x030201u);
}

}  // namespace
}  // namespace pp
