// A small console program for the terminal tests: it draws a picture of box
// characters, accented letters and colours through the standard back end,
// then shows every key it reads as two hexadecimal digits until it reads "q".
// With the argument "report" it ends at once as a program ends on a failure
// it reports itself: a report at the top left of a cleared screen, no line
// end after it, and the failure's line on standard error; with "error" it
// draws the picture, writes a word after it and ends with a run-time error.

#include <cstdio>
#include <string_view>

#include "console/background_choice.h"
#include "console/console.h"
#include "console/program.h"
#include "runtime/run_error.h"

namespace {

void Draw(tovrin::Console& console) {
  console.ClearWindow();
  console.SetColour(14);                  // yellow frame
  console.Write("\xC9\xCD\xCD\xCD\xBB");  // ╔═══╗
  console.PlaceCursor(1, 2);
  console.Write("\xBA");
  console.SetColour(10);
  console.Write("\xE1\x82\x9C");  // ßé£ in light green
  console.SetColour(14);
  console.Write("\xBA");
  console.PlaceCursor(1, 3);
  console.Write("\xC8\xCD\xCD\xCD\xBC");  // ╚═══╝
  console.PlaceCursor(10, 5);
  console.SetColour(1);
  console.Write(
      "Stra\xE1"
      "e");  // blue
  console.SetColour(12);
  console.Write(" \xB1\xDB");  // ▒█ in light red
  console.SetColour(7);
  console.PlaceCursor(1, 7);
  console.Write("Keys:");
  console.PlaceCursor(1, 8);
}

}  // namespace

int main(int argc, char** argv) {
  argc = tovrin::TakeConsoleOptions(argc, argv, "terminal-driver");
  if (argc > 1 && std::string_view(argv[1]) == "report") {
    return tovrin::RunConsoleProgram({.name = "terminal-driver"}, [](tovrin::Console& console) {
      console.ClearWindow();
      console.SetColour(12);
      console.Write("Error in locating PCBOARD.DAT,  Aborting ...");
      throw tovrin::ProgramEnd{0, "cannot open PCBOARD.DAT (/pcb/PCBOARD.DAT): gone"};
    });
  }
  if (argc > 1 && std::string_view(argv[1]) == "error") {
    return tovrin::RunConsoleProgram({.name = "terminal-driver"}, [](tovrin::Console& console) {
      Draw(console);
      console.Write("partial");
      throw tovrin::RunError{2, {0x0010, 0x0042}, "cannot read X (/x/X): gone"};
    });
  }
  return tovrin::RunConsoleProgram({.name = "terminal-driver"}, [](tovrin::Console& console) {
    Draw(console);
    for (char key; (key = console.ReadKey()) != 'q';) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(key));
      console.Write(hex);
    }
    console.PlaceCursor(1, 10);
    console.Write("Bye");
  });
}
