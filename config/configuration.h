#pragma once

// TOVRIN.CFG, the file the setup utility writes and the updater reads: five
// text lines, in this order, each closed by CR LF.
//   1 security directory   (no backslash at its end)
//   2 caller file          (this node's caller log)
//   3 file list            (8-character slots, ended by a slot holding "*")
//   4 multi-node flag      ("Y", "y" or "Yy" for a board of several nodes)
//   5 colour list          (27 right-aligned fields of 5 characters)

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/dos_lookup.h"
#include "runtime/file_failure.h"
#include "runtime/short_string.h"

namespace tovrin {

inline constexpr std::string_view kConfigurationFileName = "TOVRIN.CFG";

struct Configuration {
  ShortString<255> security_directory;
  ShortString<255> caller_file;
  ShortString<255> file_list;
  ShortString<255> multi_node_flag;
  ShortString<255> colour_list;
};

// Reads the file `dos_name`, looked up through `disk`, line by line with
// the text-file rules: missing lines are empty values, lines after the
// fifth are not read. Returns the DOS error of the open (0 when it
// opened), with what the system said in `*failure` when one is given; a
// failed read or close throws RunError.
int ReadConfiguration(std::string_view dos_name, Configuration* configuration,
                      FileFailure* failure = nullptr, DiskInterface& disk = PlainHostDisk());

// The bytes of the file: the five values unchanged, CR LF after each.
std::string ConfigurationFileBytes(const Configuration& configuration);

// Whether one of the values holds a line feed: the sign that lines of the
// file end with a line feed alone, which the reader takes for an ordinary
// character, so that such a line runs on into the next one.
bool HoldsLineFeed(const Configuration& configuration);
// What the line feeds mean, with what to do, for a run's and the check's
// diagnostics: when the whole file reads as one line (the first value
// holds a line feed) LineFeedEndsNote(), else which lines hold one; ""
// when none does.
std::string LineFeedNote(const Configuration& configuration);
// The same for a failure's diagnostic: only the lines that name files
// (1 to 3) can lead to one.
std::string FailureLineFeedNote(const Configuration& configuration);
bool ReadsAsOneLine(const Configuration& configuration);
// "the lines of TOVRIN.CFG end with LF alone, so they read as one line: ...",
// with the host's remedy.
std::string LineFeedEndsNote();

// Multi-node mode: the flag is not empty and occurs within "Yy", exactly.
bool IsMultiNode(std::string_view flag);

// File list slots.
inline constexpr std::size_t kSlotWidth = 8;
inline constexpr int kMaxFileListNames = 30;  // 30 slots and the closing one fit 255
// The closing slot as the setup utility writes it: the board data import
// puts its star last, the manual dialog first. Either ends the list.
inline constexpr std::string_view kImportClosingSlot = "       *";
inline constexpr std::string_view kDialogClosingSlot = "*       ";
// Slot k (from 1): characters 8k-7 to 8k; shorter or empty past the end.
std::string FileListSlot(std::string_view file_list, int k);
// The first slot holding "*" anywhere ends the list.
bool IsClosingSlot(std::string_view slot);
// The slot's characters before its first blank (the whole slot if none).
std::string SlotName(std::string_view slot);
// A name filled up with blanks to 8 characters (unchanged if 8 or longer).
std::string FillSlot(std::string_view name);

// Colour list fields.
inline constexpr std::size_t kColourFieldWidth = 5;
inline constexpr int kColourFields = 27;
// A colour entry right-aligned in its field: blanks first, then the digits.
std::string ColourField(std::string_view entry);

// The colours a field may hold: 1 (blue) to 15 (white), the foreground
// colours of the PC text attribute. A word is white until the sysop gives
// it a colour, and the banner shows in white a word whose field holds no
// colour number.
inline constexpr int kFirstColour = 1;
inline constexpr int kLastColour = 15;
inline constexpr int kDefaultColour = 15;
constexpr bool IsColourNumber(int colour) {
  return colour >= kFirstColour && colour <= kLastColour;
}
// The number field `field` (from 1) of `colour_list` holds, read with the
// text-to-integer rules, whatever it is: 0 for an empty, short or
// non-numeric field.
int NumberInField(std::string_view colour_list, int field);
// The colour that field `field` (from 1) of `colour_list` gives its word:
// the number the field holds, read with the text-to-integer rules, or the
// default colour where that is no colour number (an empty, short or
// non-numeric field among them).
int ColourOfField(std::string_view colour_list, int field);

}  // namespace tovrin
