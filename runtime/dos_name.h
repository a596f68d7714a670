#pragma once

// The rules of a DOS name, apart from any disk: where it ends, how long it
// may be, what its drive letter stands for, its separators, and the parts of
// an 8.3 name that are not part of the file's name. What the name then
// matches on the host is the lookup's business (runtime/dos_lookup.h).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// A DOS name taken apart: where it starts on the host, and the names of the
// components below that, each as the file's own name.
struct DosName {
  // "" for a name relative to the current directory, "/" for one that starts
  // with a separator, or the host directory its drive letter stands for
  // (without a final "/", unless it is "/" itself).
  std::string root;
  // The components in order, empty ones left out, "." and ".." kept.
  std::vector<std::string> components;
  // The name ended in a separator.
  bool trailing_separator = false;
};

// The host directory a drive letter (given upper-case) stands for, or nothing
// for a drive that is not mapped.
using DriveMap = std::function<std::optional<std::string>(char letter)>;

// The drives of the environment: drive X is TOVRIN_DRIVE_X when that is set
// and not empty. On Windows the folder may be written with either slash
// ("D:\DOSBox\C", "D:/DOSBox/C") and end in one; it is given with "/"
// between its parts. (The host's file layer reads it: runtime/file_host_*.cc.)
// The value is taken as TypedDriveMap takes it.
std::optional<std::string> DriveRootFromEnvironment(char letter);

// A drive map's value as a sysop types it: without the blanks and tabs
// before and after it, and then without one pair of double quotes around
// the whole of it, which cmd keeps in the value of
// `set TOVRIN_DRIVE_C="D:\DOSBox\C"`; what lies inside the quotes stays as it
// is. Nothing for a value that is left empty: that drive is not mapped.
std::optional<std::string> TypedDriveMap(std::string_view value);

// The drive letter, upper-case, that `dos_name` starts with ("c:NEWS"
// gives 'C'), or nothing for a name without one.
std::optional<char> DosNameDrive(std::string_view dos_name);

// Takes `dos_name` apart: it ends at its first NUL and after 79 characters,
// "\" and "/" both separate, "X:" in front names a drive through `drives`.
// Each component loses the blanks that fill up its base name and a final "."
// for an empty extension. Returns 0, or 3 (path not found) for a drive that
// is not mapped.
int CanonicaliseDosName(std::string_view dos_name, const DriveMap& drives, DosName* name);

// One component as the host's 8.3 names write it ("NEWS    ", "NEWS.",
// "BULLETIN    .TMP") turned into the file's own name ("NEWS", "NEWS",
// "BULLETIN.TMP"). "." and ".." stay as they are.
std::string TrimDosComponent(std::string_view component);

}  // namespace tovrin
