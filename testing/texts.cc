#include "testing/texts.h"

namespace tovrin::testing {

std::string Repeat(std::string_view text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

std::string CallerRecord(std::string_view text) {
  std::string record = text == "*" ? std::string(62, '*') : std::string(text);
  record.resize(62, ' ');
  return record + "\r\n";
}

std::string CallerLog(std::initializer_list<std::string_view> lines) {
  std::string log;
  for (auto line : lines) log += CallerRecord(line);
  return log;
}

}  // namespace tovrin::testing
