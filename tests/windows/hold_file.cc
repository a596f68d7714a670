// Holds a file open for the Windows end-to-end tests, the way DOSBox holds
// the host's files or the way another program may:
//
//   hold_file.exe PATH [deny-write | deny-all]
//
// Alone, PATH is opened through the C runtime's fopen, as DOSBox opens it
// (msvcrt: reading and writing shared, deletion not). With deny-write it is
// opened for reading with reading alone shared, as a program does that lets
// no one change the file meanwhile; with deny-all, sharing nothing. It says
// "held" on standard output once the file is open, and lets it go and ends
// when its standard input ends.

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: hold_file PATH [deny-write | deny-all]\n");
    return 2;
  }
  std::FILE* file = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (argc == 2) {
    file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
  } else {
    const bool deny_all = std::strcmp(argv[2], "deny-all") == 0;
    if (!deny_all && std::strcmp(argv[2], "deny-write") != 0) {
      std::fprintf(stderr, "hold_file: %s is neither deny-write nor deny-all\n", argv[2]);
      return 2;
    }
    handle = CreateFileA(argv[1], GENERIC_READ, deny_all ? 0 : FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "%s: system error %lu\n", argv[1], GetLastError());
      return 1;
    }
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  if (file != nullptr) std::fclose(file);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return 0;
}
