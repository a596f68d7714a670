#pragma once

// Texts the tests build again and again: repeated pieces and the records of
// a caller log.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tovrin::testing {

// `text` `count` times in a row.
std::string Repeat(std::string_view text, int count);

// One record of the caller log: the text filled with blanks to 62
// characters, then CR LF. "*" alone stands for a separator record.
std::string CallerRecord(std::string_view text);
std::string CallerLog(std::initializer_list<std::string_view> lines);

}  // namespace tovrin::testing
