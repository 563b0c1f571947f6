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
// scope that leaves the count alone once the object has gone.

#include <memory>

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

 private:
  int n_ = 0;
};

}  // namespace pp
