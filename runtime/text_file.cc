#include "runtime/text_file.h"

namespace tovrin {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = '\x1a';

}  // namespace

int TextReader::Open(std::string_view dos_name, DiskInterface& disk) {
  start_ = end_ = 0;
  ended_ = false;
  return file_.Open(dos_name, kOpenReadOnly, disk);
}

bool TextReader::Fill() {
  if (ended_) return false;
  std::size_t moved = 0;
  if (const int error = file_.Read(buffer_, sizeof buffer_, &moved); error != 0) {
    throw RunError{error, read_site_, DescribeFailure("cannot read", file_.failure())};
  }
  start_ = 0;
  end_ = moved;
  if (moved == 0) ended_ = true;
  return moved > 0;
}

int TextReader::Peek() {
  if (start_ == end_ && !Fill()) return -1;
  if (buffer_[start_] == kEndOfFile) {
    // Nothing after Ctrl-Z belongs to the text, so nothing more is read.
    ended_ = true;
    start_ = end_;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[start_]);
}

std::string TextReader::ReadLine(std::size_t capacity) {
  std::string line;
  for (int c = Peek(); c >= 0; c = Peek()) {
    ++start_;
    if (c == kCarriageReturn) {
      if (Peek() == kLineFeed) ++start_;
      break;
    }
    if (line.size() < capacity) line += static_cast<char>(c);
  }
  return line;
}

bool TextReader::AtEnd() { return Peek() < 0; }

int TextReader::Close() { return file_.Close(); }

std::string TextFileBytes(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

}  // namespace tovrin
