#pragma once
// Models of the window's controls. They hold what a control shows and the
// behaviour the program relies on; the Qt window reads them after every event
// and draws them, and forwards user input to the handlers. Plain values
// (apart from Timer), so a game state holding labels and lists copies cheaply.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pp/platform/event_loop.h"

namespace pp {

// A colour as the settings store it: 0x00BBGGRR.
struct Color {
  std::uint32_t value = 0;
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16)};
  }
  constexpr std::uint8_t red() const { return value & 0xFF; }
  constexpr std::uint8_t green() const { return (value >> 8) & 0xFF; }
  constexpr std::uint8_t blue() const { return (value >> 16) & 0xFF; }
  friend constexpr bool operator==(Color, Color) = default;
};

namespace colors {
inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kWhite = Color::rgb(255, 255, 255);
inline constexpr Color kRed = Color::rgb(255, 0, 0);
inline constexpr Color kGreen = Color::rgb(0, 128, 0);  // $008000
inline constexpr Color kBtnFace = Color::rgb(240, 240, 240);
}  // namespace colors

struct Label {
  std::string caption;
  Color fontColor = colors::kBlack;
  Color color = colors::kBtnFace;  // background
  bool visible = true;
  friend bool operator==(const Label&, const Label&) = default;
};

// Items newest first when the program inserts at index 0.
struct ListBox {
  std::vector<std::string> items;
  int itemIndex = -1;
  bool focused = false;
  bool visible = true;
  void insertFront(std::string s) { items.insert(items.begin(), std::move(s)); }
  void clear() {
    items.clear();
    itemIndex = -1;
  }
  friend bool operator==(const ListBox&, const ListBox&) = default;
};

struct Button {
  std::string caption;
  bool visible = true;
  bool enabled = true;
  bool focused = false;
  bool isDefault = false;
  friend bool operator==(const Button&, const Button&) = default;
};

struct MenuItem {
  std::string caption;
  bool checked = false;
  bool visible = true;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Panel {
  std::string caption;
  bool visible = true;
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Panel&, const Panel&) = default;
};

// The window's fixed text fields hold at most this many characters.
inline constexpr std::size_t kFieldLength = 255;

struct Edit {
  std::string text;
  bool visible = true;
  bool focused = false;
  bool enabled = true;
};

// A combo box whose text the user may also type.
struct ComboBox {
  std::vector<std::string> items;
  std::string text;
  bool enabled = true;
};

// Setting the state, by the user or by the program, runs onClick exactly
// when the state changes.
class CheckBox {
 public:
  std::string caption;
  bool visible = true;
  std::function<void()> onClick;

  bool checked() const { return checked_; }
  void setChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    if (onClick) onClick();
  }
  // A user's click on the box.
  void click() { setChecked(!checked_); }

 private:
  bool checked_ = false;
};

// A window timer on the event loop: it fires every `interval` while enabled,
// also while a modal window is open (the loop keeps running). Changing the
// interval or enabling restarts the count, as window timers do. An interval of
// zero never fires.
class Timer {
 public:
  explicit Timer(EventLoop& loop, int intervalMs = 1000) : loop_(&loop), interval_(intervalMs) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { stop(); }

  std::function<void()> onTimer;

  int interval() const { return interval_; }
  bool enabled() const { return enabled_; }
  void setInterval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    restart();
  }
  void setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    restart();
  }

 private:
  void stop() {
    if (handle_) loop_->stopTimer(handle_);
    handle_ = 0;
  }
  void restart() {
    stop();
    if (enabled_ && interval_ > 0)
      handle_ = loop_->startTimer(Millis(interval_), [this] {
        if (onTimer) onTimer();
      });
  }

  EventLoop* loop_;
  int interval_;
  bool enabled_ = false;
  EventLoop::Handle handle_ = 0;
};

}  // namespace pp
