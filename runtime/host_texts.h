#pragma once

// The texts in which the programs speak of their host: the --help texts and
// the remedies that a diagnosis proposes. Each host has its own
// (host_texts_posix.cc, host_texts_win32.cc): Linux paths and commands on
// Linux, Windows folders and commands on Windows. The reasons for failures
// come with the host's calls themselves, in the host's words.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

// The whole --help text of tovrin and of tovrin-setup, ending in a line end.
std::string_view UpdaterHelp();
std::string_view SetupHelp();

// What gives the text file `file` CR LF line ends ("unix2dos TOVRIN.CFG,
// from Debian's dos2unix package").
std::string LineEndRemedy(std::string_view file);

// What cuts the file `file` back to its first `size` bytes ("truncate -s
// 6400 FILE").
std::string CutRemedy(std::string_view file, std::uint64_t size);

// What lets the account that runs tovrin write the security files and
// their directory ("chown the files to the board's account").
std::string_view WritableRemedy();

}  // namespace tovrin
