// The board data import from any PCBOARD.DAT and security list, through the
// setup utility's stages to the TOVRIN.CFG it writes. Input: PCBOARD.DAT,
// then the security list file that its line 32 names, each followed by the
// section mark (a file whose section is missing is not there). The sysop's
// answer is the scratch directory. A reported end is an end the program
// defines; what must hold: the file list is whole slots closed by the
// import's closing slot, the multi-node flag is "y" or empty, and
// TOVRIN.CFG reads back as the settings, or is not there after an end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "console/console.h"
#include "console/memory_backend_test.h"
#include "fuzz/fuzz_support.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"
#include "setup/setup.h"

namespace tovrin::fuzz {
namespace {

constexpr std::size_t kSecurityListLine = 32;

void CheckSettings(const Configuration& configuration) {
  const std::string& list = configuration.file_list.str();
  Check(list.size() % kSlotWidth == 0 && list.size() <= 248, "whole slots within 255 characters");
  Check(list.ends_with(kImportClosingSlot), "the list ends with the import's closing slot");
  Check(configuration.multi_node_flag == "y" || configuration.multi_node_flag.empty(),
        "the import's multi-node flag is y or empty");
}

void RunImport(std::string_view input) {
  ScratchDirectory();
  EmptyScratchDirectory();
  const std::vector<std::string_view> sections = SplitSections(input);
  WriteHostFile(ScratchDirectory() + "/PCBOARD.DAT", sections[0]);
  const std::vector<std::string> lines = RuleTextLines(sections[0], 255);
  const std::string list_name =
      lines.size() >= kSecurityListLine ? lines[kSecurityListLine - 1] : "";
  if (!StaysInScratch(list_name)) return;
  if (sections.size() > 1 && !list_name.empty()) WriteHostFile(HostPath(list_name), sections[1]);

  // Names the input itself gives may hold the mark of a temporary file.
  const std::vector<std::string> marked = FindEntries(temporary_files::kTemporaryMark);
  MemoryBackend backend(".\r");
  Console console(backend);
  Setup setup(console, "a");
  bool ended_normally = false;
  try {
    setup.DrawFrame();
    setup.AskBoardDirectory();
    setup.ReadBoardFile();
    setup.ReadSecurityList();
    setup.WriteConfiguration();
    ended_normally = true;
  } catch (const ProgramEnd& end) {
    Check(end.status == 0, "a reported end has status 0");
  }
  Check(FindEntries(temporary_files::kTemporaryMark) == marked, "no temporary file is left");

  Configuration written;
  const bool exists = ReadConfiguration(kConfigurationFileName, &written) == 0;
  Check(exists == ended_normally, "TOVRIN.CFG is written exactly when the import went through");
  if (!ended_normally) return;
  const Configuration& settings = setup.settings().configuration;
  CheckSettings(settings);
  Check(ConfigurationFileBytes(written) == ConfigurationFileBytes(settings),
        "TOVRIN.CFG reads back as the settings");
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovrin::fuzz::RunImport(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
