// tovrin: run after every call; takes no arguments.

#include "console/backend.h"
#include "console/program.h"
#include "updater/updater.h"

int main() {
  auto backend = tovrin::OpenStandardBackend();
  return tovrin::RunConsoleProgram(
      *backend, [](tovrin::Console& console) { tovrin::Updater(console).Run(); });
}
