#pragma once
// Runs one client against the reply feeder until its requests have run out
// or nothing moves any more, then lets it go.
#include <cstddef>
#include <functional>
#include <vector>

#include <string>
#include <string_view>

#include "pp/platform/poll_loop.h"
#include "reply_feeder.h"

namespace pp::net::fuzz {

// Starts the steps one after the other, each from the report of the one
// before; a step that is refused is skipped.
class StepRunner {
 public:
  explicit StepRunner(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {}
  void next() {
    while (at_ < steps_.size()) {
      try {
        steps_[at_++]();
        return;
      } catch (const std::exception&) {
        // Refused before anything was sent: the next one.
      }
    }
    finished_ = true;
  }
  bool finished() const { return finished_; }

 private:
  std::vector<std::function<void()>> steps_;
  std::size_t at_ = 0;
  bool finished_ = false;
};

// Turns the loop until the steps have run out; when nothing moves, the
// feeder goes on with its next segment, and once it has closed too a few
// quiet turns end the run.
template <class Feeder>
void runUntilStill(PollLoop& loop, const StepRunner& steps, Feeder& feeder) {
  int still = 0;
  for (int turn = 0; turn < 100000 && !steps.finished() && still < 6; ++turn) {
    // Loopback is as good as immediate; wait a little only when it is quiet.
    if (loop.runOnce(Millis(still < 3 ? 0 : 1))) {
      still = 0;
    } else if (!feeder.kick()) {
      ++still;
    }
  }
}

// Lets queued calls of a client just destroyed run out.
inline void drain(PollLoop& loop) {
  for (int i = 0; i < 4; ++i) loop.runOnce(Millis(0));
}

// Runs the steps on the client, each started from the report of the one
// before, until nothing moves; then aborts the client.
template <class Client, class Feeder>
void runSession(PollLoop& loop, Feeder& feeder, Client& cli, StepRunner& steps, std::size_t& sum) {
  cli.OnRequestDone = [&](auto& c, auto, std::uint16_t e) {
    sum += e + c.ErrorMessage().size() + c.LastResponse().size();
    steps.next();
  };
  steps.next();
  runUntilStill(loop, steps, feeder);
  cli.Abort();
}

// One input against a fresh client of the kind: the feeder serves the
// input's segments, setUp(cli, sum) sets the client up, binds its events
// (adding what they see to sum) and returns its steps. The result depends on
// sum, so nothing the events read can be left out by the optimiser.
template <class Client, class SetUp>
int replySession(std::string_view input, SetUp&& setUp) {
  static PollLoop loop;
  static ReplyFeeder feeder(loop);
  feeder.load(input);
  std::size_t sum = 0;
  {
    Client cli(loop);
    cli.Host = "127.0.0.1";
    cli.Port = std::to_string(feeder.port());
    StepRunner steps = setUp(cli, sum);
    runSession(loop, feeder, cli, steps, sum);
  }
  feeder.closeConnection();
  drain(loop);
  return sum == 0xFFFFFFFFu ? 1 : 0;
}

}  // namespace pp::net::fuzz
