#include "console/background_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/process.h"

namespace tovrin {
namespace {

BackgroundChoice requested = BackgroundChoice::kAuto;

void Ignoring(std::string_view program, std::string_view what) {
  std::string line(program);
  line += ": ignoring ";
  line += what;
  line += ": not dark, light or auto\n";
  WriteAll(STDERR_FILENO, line);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One colour part of 1 to 4 hexadecimal digits, as a fraction of its full value.
std::optional<double> Part(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  double value = 0, full = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
    full = full * 16 + 15;
  }
  return value / full;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

std::optional<BackgroundChoice> ParseBackgroundChoice(std::string_view text) {
  if (text == "auto") return BackgroundChoice::kAuto;
  if (text == "dark") return BackgroundChoice::kDark;
  if (text == "light") return BackgroundChoice::kLight;
  return std::nullopt;
}

int TakeConsoleOptions(int argc, char** argv, std::string_view program) {
  std::optional<BackgroundChoice> option;
  int kept = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with(kBackgroundOption)) {
      argv[kept++] = argv[i];
      continue;
    }
    if (auto choice = ParseBackgroundChoice(argument.substr(kBackgroundOption.size()))) {
      option = choice;
    } else {
      Ignoring(program, argument);
    }
  }
  if (kept < argc) argv[kept] = nullptr;
  requested = BackgroundChoice::kAuto;
  if (option) {
    requested = *option;
  } else if (const char* value = std::getenv(std::string(kBackgroundVariable).c_str());
             value != nullptr && *value != '\0') {
    if (auto choice = ParseBackgroundChoice(value)) {
      requested = *choice;
    } else {
      Ignoring(program, std::string(kBackgroundVariable) + "=" + value);
    }
  }
  return kept;
}

BackgroundChoice RequestedBackground() { return requested; }

std::optional<bool> IsLightColour(std::string_view report) {
  std::vector<std::string_view> parts;
  if (report.starts_with("rgb:")) {
    parts = Split(report.substr(4), '/');
    if (parts.size() != 3) return std::nullopt;
  } else if (report.starts_with("rgba:")) {
    parts = Split(report.substr(5), '/');
    if (parts.size() != 4) return std::nullopt;
  } else if (report.starts_with('#') && report.size() == 7) {
    parts = {report.substr(1, 2), report.substr(3, 2), report.substr(5, 2)};
  } else {
    return std::nullopt;
  }
  const std::optional<double> red = Part(parts[0]), green = Part(parts[1]), blue = Part(parts[2]);
  if (!red || !green || !blue) return std::nullopt;
  return 0.299 * *red + 0.587 * *green + 0.114 * *blue > 0.5;
}

std::optional<bool> IsLightColorFgBg(std::string_view value) {
  const std::vector<std::string_view> parts = Split(value, ';');
  if (parts.size() < 2) return std::nullopt;
  const std::string_view background = parts.back();
  if (background.empty() || background.size() > 2 ||
      background.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int colour = std::atoi(std::string(background).c_str());
  if (colour > 15) return std::nullopt;
  return colour == 7 || colour >= 9;
}

bool MayAskBackground(std::string_view term) {
  return !term.empty() && term != "dumb" && term != "linux" && !term.starts_with("linux-");
}

BlackShownAs ChooseBlack(BackgroundChoice choice, const std::optional<std::string>& report,
                         const char* colorfgbg) {
  if (choice == BackgroundChoice::kDark) return BlackShownAs::kTerminalsOwn;
  if (choice == BackgroundChoice::kLight) return BlackShownAs::kPainted;
  std::optional<bool> light;
  if (report) light = IsLightColour(*report);
  if (!light && colorfgbg != nullptr) light = IsLightColorFgBg(colorfgbg);
  return light.value_or(false) ? BlackShownAs::kPainted : BlackShownAs::kTerminalsOwn;
}

}  // namespace tovrin
