#pragma once

// Bounded texts: every value the programs handle is a short string of at
// most N characters (N <= 255), one byte per character. Every assignment and
// append cuts the result to N, so no caller has to think about overflow.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

 public:
  static constexpr std::size_t kCapacity = N;

  ShortString() = default;
  ShortString(std::string_view text) : text_(text.substr(0, N)) {}
  ShortString(const char* text) : ShortString(std::string_view(text)) {}
  ShortString(const std::string& text) : ShortString(std::string_view(text)) {}
  template <std::size_t M>
  ShortString(const ShortString<M>& other) : ShortString(other.view()) {}

  ShortString& operator=(std::string_view text) {
    text_.assign(text.substr(0, N));
    return *this;
  }
  ShortString& operator=(const char* text) { return *this = std::string_view(text); }
  ShortString& operator=(const std::string& text) { return *this = std::string_view(text); }
  template <std::size_t M>
  ShortString& operator=(const ShortString<M>& other) {
    return *this = other.view();
  }

  ShortString& operator+=(std::string_view text) {
    text_.append(text.substr(0, N - text_.size()));
    return *this;
  }
  ShortString& operator+=(const char* text) { return *this += std::string_view(text); }
  ShortString& operator+=(const std::string& text) { return *this += std::string_view(text); }
  template <std::size_t M>
  ShortString& operator+=(const ShortString<M>& other) {
    return *this += other.view();
  }
  ShortString& operator+=(char c) {
    if (text_.size() < N) text_.push_back(c);
    return *this;
  }

  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Character i, counted from 0 (the Pascal-style helpers count from 1).
  char operator[](std::size_t i) const { return text_[i]; }

  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  std::string text_;
};

}  // namespace tovrin
