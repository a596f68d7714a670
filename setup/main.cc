// tovrin-setup [a]: writes TOVRIN.CFG in the current directory, from the
// sysop's answers or, with the argument "a", from the board's PCBOARD.DAT.

#include <memory>
#include <string_view>

#include "console/backend.h"
#include "console/program.h"
#include "setup/setup.h"

int main(int argc, char** argv) {
  const std::string_view first_argument = argc > 1 ? argv[1] : "";
  std::unique_ptr<tovrin::ConsoleBackend> backend = tovrin::OpenStandardBackend();
  return tovrin::RunConsoleProgram(*backend, [first_argument](tovrin::Console& console) {
    tovrin::Setup(console, first_argument).Run();
  });
}
