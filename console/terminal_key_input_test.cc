// The delivery of a terminal's keys, over a fake host: what the host's
// waits and looks bring, scripted, and the keys the program reads.

#include "console/terminal_key_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/key_events.h"
#include "console/keys.h"

namespace tovrin {
namespace {

// One scripted answer of the host.
struct Step {
  TerminalWait result = TerminalWait::kInput;
  TerminalInput input;
};

Step Bytes(std::string bytes) { return {TerminalWait::kInput, {std::move(bytes), {}, false}}; }
Step Events(std::vector<ConsoleKeyEvent> events) {
  return {TerminalWait::kInput, {"", std::move(events), false}};
}
Step Resize() { return {TerminalWait::kWoken, {"", {}, true}}; }
Step TimedOut() { return {TerminalWait::kTimedOut, {}}; }

// What the fake host was asked, for the test to look at after the input
// (which owns the host) has done with it.
struct HostLog {
  std::vector<int> wait_timeouts;
  int restores = 0;
};

class FakeTerminalKeys : public TerminalKeys {
 public:
  FakeTerminalKeys(HostLog& log, std::deque<Step> waits, std::deque<Step> typed = {})
      : log_(log), waits_(std::move(waits)), typed_(std::move(typed)) {}
  bool raw() const override { return true; }
  std::uint8_t erase_character() const override { return 0x7F; }
  TerminalWait Wait(int timeout_ms, bool, TerminalInput& input) override {
    log_.wait_timeouts.push_back(timeout_ms);
    if (waits_.empty()) return TerminalWait::kGone;
    Step step = std::move(waits_.front());
    waits_.pop_front();
    input = std::move(step.input);
    return step.result;
  }
  bool Take(int, TerminalInput& input) override {
    if (typed_.empty()) return false;
    input = std::move(typed_.front().input);
    typed_.pop_front();
    return true;
  }
  void Restore() override { ++log_.restores; }

 private:
  HostLog& log_;
  std::deque<Step> waits_, typed_;
};

// A screen that waits for a larger terminal until it is resized.
class FakeScreen : public TerminalScreen {
 public:
  void Present(const Screen&) override {}
  void Bell() override {}
  void Close(const Screen&) override {}
  void Resized() override { waiting_ = false; }
  bool waiting() const override { return waiting_; }
  void WaitForLargerTerminal() { waiting_ = true; }

 private:
  bool waiting_ = false;
};

std::vector<int> ReadKeys(KeyInput& input, std::size_t count) {
  std::vector<int> keys;
  while (keys.size() < count) keys.push_back(input.ReadKey());
  return keys;
}

ConsoleKeyEvent Press(std::uint16_t virtual_key, char16_t character = 0) {
  return {true, 1, virtual_key, character, 0};
}

TEST(TerminalKeyInputTest, BytesAndKeyEventsBecomeTheSameKeys) {
  HostLog log;
  TerminalKeyInput input(
      std::make_unique<FakeTerminalKeys>(
          log, std::deque<Step>{Bytes("a\x1b[A\x7f"),
                                Events({Press(kVirtualUp), Press('B', u'b'), Press(kVirtualF1)}),
                                Bytes("\x1b"), TimedOut()}),
      KeyFamily::kXterm);
  // The terminal's erase character 7Fh is the PC's Backspace; a lone Esc
  // is the Esc key once the pause has passed; then the host is gone.
  EXPECT_EQ(ReadKeys(input, 12),
            (std::vector<int>{'a', 0, 0x48, 0x08, 0, 0x48, 'b', 0, 0x3B, kEsc, -1, -1}));
  // The waits ask for no limit, except the one for the pause after the Esc.
  ASSERT_EQ(log.wait_timeouts.size(), 6u);
  EXPECT_EQ(log.wait_timeouts[0], -1);
  EXPECT_EQ(log.wait_timeouts[2], -1);
  EXPECT_GE(log.wait_timeouts[3], 0);
  EXPECT_LE(log.wait_timeouts[3], 50);
  EXPECT_EQ(log.wait_timeouts[4], -1);
  input.Close();
  input.Close();
  EXPECT_EQ(log.restores, 1);
  EXPECT_EQ(input.ReadKey(), -1);  // closed: the host is not asked again
  EXPECT_EQ(log.wait_timeouts.size(), 6u);
}

TEST(TerminalKeyInputTest, ACtrlCTypedWhileTheProgramWritesIsABreakOnce) {
  struct Case {
    const char* what;
    Step typed;
  };
  const Case kCases[] = {
      {"a terminal's byte", Bytes("x\x03y")},
      {"a console's key event", Events({Press('X', u'x'), Press('C', u'\x03')})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HostLog log;
    TerminalKeyInput input(
        std::make_unique<FakeTerminalKeys>(log, std::deque<Step>{}, std::deque<Step>{c.typed}));
    EXPECT_TRUE(input.TakeBreak());
    EXPECT_FALSE(input.TakeBreak());
    // The keys typed stay queued for the next key read.
    EXPECT_EQ(ReadKeys(input, 2), (std::vector<int>{'x', kCtrlC}));
  }
  // A scan code 3 (Ctrl-@) is no Ctrl-C.
  HostLog log;
  TerminalKeyInput input(std::make_unique<FakeTerminalKeys>(
      log, std::deque<Step>{}, std::deque<Step>{Bytes(std::string(1, '\0'))}));
  EXPECT_FALSE(input.TakeBreak());
  EXPECT_EQ(ReadKeys(input, 3), (std::vector<int>{0, 3, -1}));
}

TEST(TerminalKeyInputTest, KeysTypedWhileTheScreenWaitsForALargerTerminalAreDropped) {
  HostLog log;
  FakeScreen screen;
  screen.WaitForLargerTerminal();
  TerminalKeyInput input(std::make_unique<FakeTerminalKeys>(
      log, std::deque<Step>{Bytes("ab"), Resize(), Bytes("c"), Bytes("d\x03"), Bytes("e")}));
  input.ShareTerminalWith(&screen);
  // "ab" comes while the screen is not shown; the resize shows it.
  EXPECT_EQ(input.ReadKey(), 'c');
  screen.WaitForLargerTerminal();
  // Unseen, Ctrl-C still breaks, and the keys before it are dropped too.
  EXPECT_EQ(input.ReadKey(), kCtrlC);
  EXPECT_TRUE(input.TakeBreak());
}

}  // namespace
}  // namespace tovrin
