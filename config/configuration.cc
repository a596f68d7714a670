#include "config/configuration.h"

#include "config/error_sites.h"
#include "runtime/host_texts.h"
#include "runtime/run_error.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace tovrin {

int ReadConfiguration(std::string_view dos_name, Configuration* configuration, FileFailure* failure,
                      DiskInterface& disk) {
  TextReader reader(config_sites::kConfigurationRead);
  if (int error = reader.Open(dos_name, disk); error != 0) {
    if (failure != nullptr) *failure = reader.failure();
    return error;
  }
  reader.ReadLine(configuration->security_directory);
  reader.ReadLine(configuration->caller_file);
  reader.ReadLine(configuration->file_list);
  reader.ReadLine(configuration->multi_node_flag);
  reader.ReadLine(configuration->colour_list);
  if (int error = reader.Close(); error != 0) {
    throw RunError{error, config_sites::kConfigurationClose,
                   DescribeFailure("cannot close", reader.failure())};
  }
  return 0;
}

std::string ConfigurationFileBytes(const Configuration& configuration) {
  return TextFileBytes({configuration.security_directory, configuration.caller_file,
                        configuration.file_list, configuration.multi_node_flag,
                        configuration.colour_list});
}

bool IsMultiNode(std::string_view flag) { return !flag.empty() && Pos(flag, "Yy") > 0; }

std::string FileListSlot(std::string_view file_list, int k) {
  const long width = static_cast<long>(kSlotWidth);
  return Copy(file_list, width * (k - 1) + 1, width);
}

bool IsClosingSlot(std::string_view slot) { return Pos("*", slot) > 0; }

std::string SlotName(std::string_view slot) {
  const int blank = Pos(" ", slot);
  return blank == 0 ? std::string(slot) : Copy(slot, 1, blank - 1);
}

std::string FillSlot(std::string_view name) {
  std::string slot(name);
  if (slot.size() < kSlotWidth) slot.append(kSlotWidth - slot.size(), ' ');
  return slot;
}

std::string ColourField(std::string_view entry) {
  std::string field;
  if (entry.size() < kColourFieldWidth) field.assign(kColourFieldWidth - entry.size(), ' ');
  field += entry;
  return field;
}

int NumberInField(std::string_view colour_list, int field) {
  const long width = static_cast<long>(kColourFieldWidth);
  return TextToInt(Copy(colour_list, width * (field - 1) + 1, width));
}

int ColourOfField(std::string_view colour_list, int field) {
  const int colour = NumberInField(colour_list, field);
  return IsColourNumber(colour) ? colour : kDefaultColour;
}

bool HoldsLineFeed(const Configuration& configuration) {
  for (const ShortString<255>* value :
       {&configuration.security_directory, &configuration.caller_file, &configuration.file_list,
        &configuration.multi_node_flag, &configuration.colour_list}) {
    if (value->view().find('\n') != std::string_view::npos) return true;
  }
  return false;
}

std::string LineFeedNote(const Configuration& configuration) {
  const ShortString<255>* values[] = {&configuration.security_directory, &configuration.caller_file,
                                      &configuration.file_list, &configuration.multi_node_flag,
                                      &configuration.colour_list};
  if (ReadsAsOneLine(configuration)) return LineFeedEndsNote();
  std::string lines;
  int count = 0;
  for (int line = 1; line <= 5; ++line) {
    if (values[line - 1]->view().find('\n') == std::string_view::npos) continue;
    if (!lines.empty()) lines += " and ";
    lines += std::to_string(line);
    ++count;
  }
  if (count == 0) return {};
  return std::string(count == 1 ? "line " : "lines ") + lines + " of TOVRIN.CFG " +
         (count == 1 ? "holds" : "hold") +
         " a line feed that ends no line (LF alone), so the line runs on into the next: each "
         "line must end with CR LF (" +
         LineEndRemedy("TOVRIN.CFG") + ", or write the file anew with tovrin-setup)";
}

std::string FailureLineFeedNote(const Configuration& configuration) {
  Configuration naming = configuration;
  naming.multi_node_flag = "";
  naming.colour_list = "";
  return LineFeedNote(naming);
}

bool ReadsAsOneLine(const Configuration& configuration) {
  return configuration.security_directory.view().find('\n') != std::string_view::npos;
}

std::string LineFeedEndsNote() {
  return "the lines of TOVRIN.CFG end with LF alone, so they read as one line: each must end "
         "with CR LF (" +
         LineEndRemedy("TOVRIN.CFG") + ", or write the file anew with tovrin-setup)";
}

}  // namespace tovrin
