// The least I/O that rebuilding security files needs with the guarantee that
// each file is old or new, whole, even after a power cut, and new once the
// program has ended: one read of each template, one write of each new file
// (the template's bytes and a banner of the usual size) under a temporary
// name beside it, the new files' data on the disk, the renames and one sync
// of the directory. Nothing else: no caller log, no screen, no lookups.
// bench/run.py times it beside tovrin on the same kind of board.
//
// Usage: rebuild_floor batched|parallel|each DIRECTORY NAME...
//   batched:  write-back of every new file is started (sync_file_range)
//             before any is waited for (fdatasync, file by file);
//   parallel: the same guarantee at its cheapest: write-back of every new
//             file started, then every file's fdatasync issued at once, one
//             thread each, and the renames once all have returned;
//   each:     every new file is synced (fdatasync) right after its write.
// DIRECTORY/NAME.TMP is read, DIRECTORY/NAME replaced. Exit status 0, or 1
// with a message on standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// About the size of tovrin's three banner lines and their line ends.
constexpr std::string_view kBanner =
    "                  @X0BThe @X0BLast @X0BUser @X0BOn @X0BWas: @X0EDANA WHITFIELD "
    "@X0Bfrom @X0AASHEVILLE, NC\r\n"
    "                  @X0BAt @X0D28800 @X0BBaud (ARQ) @X0Bon @X0EDecember @X0E19th "
    "@X0E2026\r\n"
    "                        @X0Bfrom @X0F9:04 @X0FPM @X0Bto @X0F9:23 @X0FPM\r\n\r\n";
constexpr std::size_t kBufferSize = 64 * 1024;  // more than any template here

int Fail(const std::string& what) {
  std::fprintf(stderr, "rebuild_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view way = argc > 1 ? argv[1] : "";
  if (argc < 4 || (way != "batched" && way != "parallel" && way != "each")) {
    std::fprintf(stderr, "usage: rebuild_floor batched|parallel|each DIRECTORY NAME...\n");
    return 2;
  }
  const bool each = way == "each";
  const int directory = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return Fail(argv[2]);

  std::vector<char> buffer(kBufferSize);
  std::vector<int> files;
  std::vector<std::string> temporaries;
  for (int k = 3; k < argc; ++k) {
    const std::string name = argv[k];
    const int source = ::openat(directory, (name + ".TMP").c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return Fail(name + ".TMP");
    const ssize_t read = ::read(source, buffer.data(), buffer.size() - kBanner.size());
    if (read < 0) return Fail(name + ".TMP");
    ::close(source);
    std::memcpy(buffer.data() + read, kBanner.data(), kBanner.size());
    const std::size_t size = static_cast<std::size_t>(read) + kBanner.size();

    temporaries.push_back("." + name + ".floor");
    const int target = ::openat(directory, temporaries.back().c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (target < 0) return Fail(temporaries.back());
    if (::write(target, buffer.data(), size) != static_cast<ssize_t>(size)) {
      return Fail(temporaries.back());
    }
    if (each && ::fdatasync(target) != 0) return Fail(temporaries.back());
    files.push_back(target);
  }
  if (!each) {
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (::sync_file_range(files[k], 0, 0, SYNC_FILE_RANGE_WRITE) != 0) {
        return Fail(temporaries[k]);
      }
    }
    if (way == "parallel") {
      std::vector<int> results(files.size(), 0);
      std::vector<std::thread> syncs;
      for (std::size_t k = 0; k < files.size(); ++k) {
        syncs.emplace_back([&, k] { results[k] = ::fdatasync(files[k]) == 0 ? 0 : errno; });
      }
      for (std::thread& sync : syncs) sync.join();
      for (std::size_t k = 0; k < files.size(); ++k) {
        errno = results[k];
        if (results[k] != 0) return Fail(temporaries[k]);
      }
    } else {
      for (std::size_t k = 0; k < files.size(); ++k) {
        if (::fdatasync(files[k]) != 0) return Fail(temporaries[k]);
      }
    }
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (::close(files[k]) != 0) return Fail(temporaries[k]);
    if (::renameat(directory, temporaries[k].c_str(), directory, argv[3 + k]) != 0) {
      return Fail(argv[3 + k]);
    }
  }
  if (::fsync(directory) != 0) return Fail(argv[2]);
  ::close(directory);
  return 0;
}
