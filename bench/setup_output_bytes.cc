// How many bytes the terminal back end sends for tovrin-setup's screens: the
// frame, the first screen of a run, one repaint in the colour editor, the
// cleared screen at the exit and a whole manual session. The screens come from the real Setup over
// scripted keys; the bytes are those of the terminal back end's renderer, which sends them once
// before every key is read and once at the end.
//
// Usage: setup_output_bytes (prints one figure per line)

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/program.h"
#include "console/renderer.h"
#include "setup/setup.h"

namespace tovrin {
namespace {

// Scripted keys; each presentation is rendered as the terminal would get it.
class CountingBackend : public ConsoleBackend {
 public:
  explicit CountingBackend(std::string keys) : keys_(std::move(keys)) {}
  std::uint8_t InitialAttribute() override { return 0x07; }
  void Present(const Screen& screen) override {
    presents_.push_back(renderer_.Render(screen).size());
  }
  void Bell() override {}
  int ReadKey() override {
    return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++]) : -1;
  }
  bool TakeBreak() override { return false; }
  void Close(const Screen& screen) override { Present(screen); }

  // Bytes sent before key i was read; the last entry is the final screen.
  const std::vector<std::size_t>& presents() const { return presents_; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  Renderer renderer_;
  std::vector<std::size_t> presents_;
};

// What the visible characters of a screen take as UTF-8, with no colour
// changes or cursor moves: the least any redraw from a clear screen sends.
std::size_t GlyphBytes(const Screen& screen) {
  std::size_t bytes = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const std::string_view glyph = Cp437ToUtf8(screen.At(column, row).ch);
      if (glyph != " ") bytes += glyph.size();
    }
  }
  return bytes;
}

void Report(const char* what, std::size_t bytes) { std::printf("%-58s %6zu\n", what, bytes); }

int Main() {
  // The run writes TOVRIN.CFG: keep it out of the way.
  const auto home = std::filesystem::current_path();
  const auto scratch = std::filesystem::temp_directory_path() / "tovrin-bench-setup";
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);

  {
    CountingBackend backend("");
    Console console(backend);
    Setup setup(console, "");
    setup.DrawFrame();
    Renderer renderer;
    Report("frame alone (clear and draw)", renderer.Render(console.screen()).size());
    Report("  its visible characters alone, as UTF-8", GlyphBytes(console.screen()));
  }

  const std::string dialog = "\rGEN\rN\r10\r20\r110\r*\r";
  const std::string repaint = "F14\r";
  CountingBackend backend(dialog + repaint + "Z");
  RunConsoleProgram("tovrin-setup", backend, [](Console& console) { Setup(console, "").Run(); });
  const auto& presents = backend.presents();
  // presents[i] went out before key i; key dialog.size() is the F.
  const std::size_t f = dialog.size();
  Report("first screen of a run (frame and first question)", presents[0]);
  Report("colour editor drawn (preview, letters, palette, prompt)", presents[f]);
  std::size_t repaint_bytes = 0;
  for (std::size_t i = f + 1; i <= f + repaint.size(); ++i) repaint_bytes += presents[i];
  Report("one repaint: F, 1, 4, Enter, back at the letter prompt", repaint_bytes);
  for (std::size_t i = f + 1; i <= f + repaint.size(); ++i) {
    const std::string step = "  before key " + std::to_string(i - f) + " after the letter";
    Report(step.c_str(), presents[i]);
  }
  Report("exit: the cleared screen after the colour editor", presents.back());
  Report("whole manual session, final cleared screen included",
         std::accumulate(presents.begin(), presents.end(), std::size_t{0}));
  Report("presentations in the session", presents.size());

  std::filesystem::current_path(home);
  std::filesystem::remove_all(scratch);
  return 0;
}

}  // namespace
}  // namespace tovrin

int main() { return tovrin::Main(); }
