// The screen model fed any sequence of console operations, with any
// numbers. Promises: the window stays a rectangle on the 80x25 screen and
// the cursor inside it; no operation changes a cell outside the window; a
// character written at the cursor shows there in the current attribute; and
// the terminal renderer, once up to date, has nothing more to send.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/memory_backend_test.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "fuzz/fuzz_support.h"

namespace tovrin::fuzz {
namespace {

using Cells = std::array<Cell, Screen::kColumns * Screen::kRows>;

Cells Snapshot(const Screen& screen) {
  Cells cells;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      cells[(row - 1) * Screen::kColumns + column - 1] = screen.At(column, row);
    }
  }
  return cells;
}

bool InWindow(const Screen& screen, int column, int row) {
  return column >= screen.window_left() && column <= screen.window_right() &&
         row >= screen.window_top() && row <= screen.window_bottom();
}

void CheckShape(const Screen& screen) {
  Check(1 <= screen.window_left() && screen.window_left() <= screen.window_right() &&
            screen.window_right() <= Screen::kColumns && 1 <= screen.window_top() &&
            screen.window_top() <= screen.window_bottom() &&
            screen.window_bottom() <= Screen::kRows,
        "the window is a rectangle on the screen");
  Check(screen.cursor_x() >= 1 &&
            screen.cursor_x() <= screen.window_right() - screen.window_left() + 1 &&
            screen.cursor_y() >= 1 &&
            screen.cursor_y() <= screen.window_bottom() - screen.window_top() + 1,
        "the cursor is inside the window");
}

void CheckOutsideUnchanged(const Screen& screen, const Cells& before, bool window_may_move) {
  const Cells after = Snapshot(screen);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const std::size_t i = (row - 1) * Screen::kColumns + column - 1;
      if (!window_may_move && InWindow(screen, column, row)) continue;
      Check(after[i] == before[i], "no operation changes a cell outside the window");
    }
  }
}

void Apply(FuzzedDataProvider& input, Console& console, Renderer& renderer) {
  const Screen& screen = console.screen();
  // Texts are most of what the programs write; the renderer, which looks
  // at every cell, gets a turn now and then.
  int operation = input.ConsumeIntegralInRange(0, 15);
  if (operation >= 9 && operation < 15) operation = 5;
  const bool window_op = operation == 4;
  // Taking the cells costs more than most operations: only when some of
  // them lie outside the window, or the window is about to move.
  const bool full_screen = screen.window_left() == 1 && screen.window_top() == 1 &&
                           screen.window_right() == Screen::kColumns &&
                           screen.window_bottom() == Screen::kRows;
  const bool look = window_op || !full_screen;
  Cells before;
  if (look) before = Snapshot(screen);
  const int x = screen.cursor_x(), y = screen.cursor_y();
  switch (operation) {
    case 0:
      console.PlaceCursor(input.ConsumeIntegralInRange(-3, 85),
                          input.ConsumeIntegralInRange(-3, 30));
      break;
    case 1:
      console.SetColour(input.ConsumeIntegral<int>());
      break;
    case 2:
      console.ClearWindow();
      break;
    case 3:
      console.ClearToEndOfRow();
      break;
    case 4:
      console.SetWindow(input.ConsumeIntegralInRange(-3, 85), input.ConsumeIntegralInRange(-3, 30),
                        input.ConsumeIntegralInRange(-3, 85), input.ConsumeIntegralInRange(-3, 30));
      break;
    case 5:
      console.Write(input.ConsumeRandomLengthString(200));
      break;
    case 6: {
      const auto c = input.ConsumeIntegral<std::uint8_t>();
      console.Write(static_cast<char>(c));
      if (c != 0x07 && c != 0x08 && c != 0x0A && c != 0x0D) {
        // In the window's last cell the character wraps the cursor and
        // scrolls the window: it then stands one row higher, or has gone
        // with a window of one row.
        const int width = screen.window_right() - screen.window_left() + 1;
        const int height = screen.window_bottom() - screen.window_top() + 1;
        const bool scrolled = x == width && y == height;
        if (!scrolled || height > 1) {
          const Cell& cell = screen.At(screen.window_left() + x - 1,
                                       screen.window_top() + y - 1 - (scrolled ? 1 : 0));
          Check(cell.ch == c && cell.attr == screen.attribute(),
                "a character shows at the cursor in the current attribute");
        }
      }
      break;
    }
    case 7:
      console.WriteInt(input.ConsumeIntegral<long>());
      break;
    case 8:
      console.WriteLineEnd();
      break;
    case 15:
      renderer.Render(screen);
      Check(renderer.Render(screen).empty(), "an up-to-date terminal is sent nothing");
      break;
  }
  CheckShape(screen);
  if (look) CheckOutsideUnchanged(screen, before, window_op);
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  tovrin::MemoryBackend backend("", input.ConsumeIntegral<std::uint8_t>());
  tovrin::Console console(backend);
  tovrin::Renderer renderer;
  while (input.remaining_bytes() > 0) tovrin::fuzz::Apply(input, console, renderer);
  tovrin::fuzz::CheckShape(console.screen());
  return 0;
}
