#pragma once

// Text files as the programs read and write them: a line ends at CR, and a
// LF right after it belongs to the line end; a LF alone is an ordinary
// character; Ctrl-Z (1Ah) ends the file; reading past the end gives empty
// lines and no error; a line longer than the receiving value is cut to its
// capacity and the rest of the line skipped. Lines are written with CR LF
// after each and nothing after the last.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/dos_file.h"
#include "runtime/run_error.h"
#include "runtime/short_string.h"

namespace tovrin {

class TextReader {
 public:
  // `read_site` is the place reported when a read from the file fails.
  explicit TextReader(ErrorSite read_site) : read_site_(read_site) {}

  // Opens an existing file for reading, its name looked up through `disk`;
  // 0 or a DOS error number.
  int Open(std::string_view dos_name, DiskInterface& disk = PlainHostDisk());

  // The next line, at most `capacity` characters (the rest of a longer line
  // is skipped). Throws RunError on a failed read.
  std::string ReadLine(std::size_t capacity);
  template <std::size_t N>
  void ReadLine(ShortString<N>& value) {
    value = ReadLine(N);
  }

  // True when no character is left or the next one is Ctrl-Z. May have to
  // read, so it throws RunError on a failed read like ReadLine.
  bool AtEnd();

  // 0 or a DOS error number.
  int Close();

  // The file, its path and the reason for a failed Open or Close.
  FileFailure failure() const { return file_.failure(); }

 private:
  bool Fill();  // refills the buffer; false at the end of the file
  int Peek();   // next byte, or -1 at the end (Ctrl-Z included)

  ErrorSite read_site_;
  DosFile file_;
  char buffer_[4096];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// The bytes of a text file holding `lines`: each followed by CR LF.
std::string TextFileBytes(std::initializer_list<std::string_view> lines);

}  // namespace tovrin
