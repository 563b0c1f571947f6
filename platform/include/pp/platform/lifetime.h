#pragma once
// Whether an object is still there after a handler ran: event handlers may
// destroy the object that raised the event, and calls posted to the loop may
// run after it is gone. The object keeps a LifeToken; code that calls out
// takes a Watch first and asks it afterwards.
//
//   const auto alive = life_.watch();
//   if (OnEvent) OnEvent(*this);
//   if (alive.gone()) return;
//
// EventDepth counts how deep the object is inside its own events, with a
// scope that leaves the count alone once the object has gone, and keeps
// what a handler raised inside one for the event's end.

#include <exception>
#include <memory>
#include <utility>

namespace pp {

class LifeToken {
 public:
  class Watch {
   public:
    Watch() = default;
    bool gone() const { return token_.expired(); }

   private:
    friend class LifeToken;
    explicit Watch(const std::shared_ptr<char>& t) : token_(t) {}
    std::weak_ptr<char> token_;
  };

  LifeToken() = default;
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  Watch watch() const { return Watch(token_); }
  // Ends the life early, for a destructor that must say so before it tears
  // down what could still raise events.
  void end() { token_.reset(); }

 private:
  std::shared_ptr<char> token_ = std::make_shared<char>();
};

class EventDepth {
 public:
  class Scope {
   public:
    Scope(EventDepth& depth, const LifeToken& life) : depth_(depth), alive_(life.watch()) { ++depth_.n_; }
    ~Scope() {
      if (!alive_.gone()) --depth_.n_;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    EventDepth& depth_;
    LifeToken::Watch alive_;
  };

  bool inside() const { return n_ > 0; }

  // Runs a handler. Inside an event what it raises is kept, so the object's
  // own work for the event goes on, and the event hands takeKept() on at its
  // end;
  // outside, or when the handler destroyed the object, it goes on at once.
  template <class F>
  void call(const LifeToken& life, F&& handler) {
    if (!inside()) {
      handler();
      return;
    }
    const auto alive = life.watch();
    try {
      handler();
    } catch (...) {
      if (alive.gone()) throw;
      if (!kept_) kept_ = std::current_exception();
    }
  }
  std::exception_ptr takeKept() { return std::exchange(kept_, nullptr); }

 private:
  int n_ = 0;
  std::exception_ptr kept_;
};

// A flag raised for as long as a scope runs, "this call is under way", for
// code the call may re-enter; at the scope's end, an exception's included,
// the flag is as it was before.
class RaisedFlag {
 public:
  explicit RaisedFlag(bool& flag) : flag_(flag), was_(std::exchange(flag, true)) {}
  ~RaisedFlag() { flag_ = was_; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  bool& flag_;
  bool was_;
};

}  // namespace pp
