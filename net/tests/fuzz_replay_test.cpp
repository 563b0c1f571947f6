// The reply fuzzers' corpus and every input that ever made them fail, run
// through the same entry points in the normal suite: each must end with
// the client gone and nothing left in the loop.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "pp/testing/fuzz_inputs.h"

namespace pp::net::fuzz {
int pop3Replies(const std::uint8_t* data, std::size_t size);
int smtpReplies(const std::uint8_t* data, std::size_t size);
int imapReplies(const std::uint8_t* data, std::size_t size);
}  // namespace pp::net::fuzz

namespace {

TEST(ReplyFuzzInputs, EveryKeptInputRunsToItsEnd) {
  pp::test::replayFuzzInputs(PP_REPLY_FUZZ_DIR, "pop3", pp::net::fuzz::pop3Replies);
  pp::test::replayFuzzInputs(PP_REPLY_FUZZ_DIR, "smtp", pp::net::fuzz::smtpReplies);
  pp::test::replayFuzzInputs(PP_REPLY_FUZZ_DIR, "imap", pp::net::fuzz::imapReplies);
}

}  // namespace
