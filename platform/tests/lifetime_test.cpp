#include "pp/platform/lifetime.h"

#include <gtest/gtest.h>

#include <memory>

namespace pp {
namespace {

struct Owner {
  LifeToken life;
  EventDepth depth;
};

TEST(LifeToken, WatchesSeeTheEndAndScopesLeaveAGoneOwnerAlone) {
  auto owner = std::make_unique<Owner>();
  const auto alive = owner->life.watch();
  {
    const EventDepth::Scope outer(owner->depth, owner->life);
    {
      const EventDepth::Scope inner(owner->depth, owner->life);
      EXPECT_TRUE(owner->depth.inside());
    }
    EXPECT_TRUE(owner->depth.inside());
    EXPECT_FALSE(alive.gone());
    // A handler destroys the owner inside its event: the scope's end must
    // not touch the freed count (the sanitizer build sees it if it does).
    owner.reset();
    EXPECT_TRUE(alive.gone());
  }
  Owner again;
  const auto early = again.life.watch();
  again.life.end();
  EXPECT_TRUE(early.gone());
  EXPECT_TRUE(LifeToken::Watch().gone());
}

TEST(RaisedFlag, UpWhileTheScopeRunsAsBeforeAfterIt) {
  bool busy = false;
  {
    const RaisedFlag outer(busy);
    EXPECT_TRUE(busy);
    {
      const RaisedFlag inner(busy);
      EXPECT_TRUE(busy);
    }
    EXPECT_TRUE(busy) << "a re-entered call must not lower the outer call's flag";
  }
  EXPECT_FALSE(busy);
  try {
    const RaisedFlag f(busy);
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace pp
