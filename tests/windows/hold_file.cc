// Holds a file open the way DOSBox holds the host's files, through the C
// runtime's fopen (msvcrt: reading and writing shared, deletion not), for
// the Windows end-to-end tests:
//
//   hold_file.exe PATH
//
// It says "held" on standard output once the file is open, and lets it go
// and ends when its standard input ends.

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_file PATH\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  std::fclose(file);
  return 0;
}
