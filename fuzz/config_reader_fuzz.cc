// The configuration reader fed any TOVRIN.CFG: the five values are the
// file's first five lines by the text-file rules, the file the setup
// utility would write from them reads back the same, and the file list and
// multi-node helpers keep their promises on whatever the values hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "fuzz/fuzz_support.h"

namespace tovrin::fuzz {
namespace {

// A line the file lacks counts as empty, so a two-line file expects three empty values. The result
// points into `lines`, which has to outlive it.
std::string_view Line(const std::vector<std::string>& lines, std::size_t i) {
  return i < lines.size() ? std::string_view(lines[i]) : std::string_view();
}

bool SameValues(const Configuration& a, const Configuration& b) {
  return a.security_directory.str() == b.security_directory.str() &&
         a.caller_file.str() == b.caller_file.str() && a.file_list.str() == b.file_list.str() &&
         a.multi_node_flag.str() == b.multi_node_flag.str() &&
         a.colour_list.str() == b.colour_list.str();
}

// Slots are numbered from 1 and cut from the list in steps of kSlotWidth, the last one taking what
// is left: 20 characters give slots of 8, 8 and 4. The loop ends because the first check stops on
// an empty slot, so `joined` grows on every turn.
void CheckFileList(std::string_view list) {
  std::string joined;
  for (int k = 1; joined.size() < list.size(); ++k) {
    const std::string slot = FileListSlot(list, k);
    Check(!slot.empty() && slot.size() <= kSlotWidth, "slots inside the list hold 1-8 chars");
    const std::string name = SlotName(slot);
    Check(slot.compare(0, name.size(), name) == 0, "a slot's name is where the slot begins");
    Check(name.find(' ') == std::string::npos, "a slot's name holds no blank");
    Check(IsClosingSlot(slot) == (slot.find('*') != std::string::npos), "a '*' closes the list");
    joined += slot;
  }
  Check(joined == list, "the slots one after the other are the list");
  // With 20 characters, 20 / 8 + 2 asks for slot 4, just past the short third one; an empty list
  // asks for slot 2.
  Check(FileListSlot(list, static_cast<int>(list.size() / kSlotWidth) + 2).empty(),
        "a slot past the end is empty");
}

void ReadConfigurationFile(std::string_view bytes) {
  Check(WriteHostFile(ScratchDirectory() + "/TOVRIN.CFG", bytes), "scratch file written");
  Configuration read;
  Check(ReadConfiguration(kConfigurationFileName, &read) == 0, "an existing file opens");

  const std::vector<std::string> lines = RuleTextLines(bytes, 255);
  // Filling the fields of a second Configuration puts the expected lines through the same field
  // types as the read ones, so a limit set by a type applies to both sides.
  Configuration expected;
  expected.security_directory = Line(lines, 0);
  expected.caller_file = Line(lines, 1);
  expected.file_list = Line(lines, 2);
  expected.multi_node_flag = Line(lines, 3);
  expected.colour_list = Line(lines, 4);
  Check(SameValues(read, expected), "the values are the first five lines");

  // What the setup utility writes from these values reads back unchanged.
  Check(WriteHostFile(ScratchDirectory() + "/TOVRIN.CFG", ConfigurationFileBytes(read)),
        "scratch file rewritten");
  // A fresh object, so no value left from the first read can hide one that was not written.
  Configuration again;
  Check(ReadConfiguration(kConfigurationFileName, &again) == 0, "the rewritten file opens");
  Check(SameValues(read, again), "the written values read back the same");

  const std::string_view flag = read.multi_node_flag;
  Check(IsMultiNode(flag) == (flag == "Y" || flag == "y" || flag == "Yy"),
        "multi-node exactly for Y, y and Yy");
  CheckFileList(read.file_list);
  // Lengths from 0 up to the full field width are tried. `substr` stops at the end of a shorter
  // colour list, which then just repeats the same entry.
  for (std::size_t n = 0; n <= kColourFieldWidth; ++n) {
    const std::string entry = read.colour_list.str().substr(0, n);
    const std::string field = ColourField(entry);
    Check(field.size() == kColourFieldWidth && field.ends_with(entry),
          "a colour entry stands right-aligned in its field");
  }
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovrin::fuzz::ReadConfigurationFile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
