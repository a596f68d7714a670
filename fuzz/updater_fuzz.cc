// The whole updater run from any TOVRIN.CFG, caller log and templates to the
// rebuilt security files. Input: the configuration, the caller log and then
// one template per slot of the file list, each followed by the section mark
// (a file whose section is missing is not there). A reported end and a
// run-time error are ends the program defines; what must hold whatever
// happens: no temporary file is left, every security file holds its old
// bytes or the whole new ones, and a run that ends normally rebuilt them all.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "console/console.h"
#include "console/memory_backend_test.h"
#include "fuzz/fuzz_support.h"
#include "runtime/run_error.h"
#include "runtime/text.h"
#include "updater/check.h"
#include "updater/security_files.h"
#include "updater/updater.h"

namespace tovrin::fuzz {
namespace {

constexpr int kMaxSlots = 40;

// The template's bytes as the copy takes them: a 1Ah that ends a 512-byte
// block, or ends the template, is left out.
std::string CopiedTemplate(std::string_view bytes) {
  std::string copied;
  for (std::size_t at = 0; at < bytes.size(); at += kTemplateBlockSize) {
    std::string_view block = bytes.substr(at, kTemplateBlockSize);
    if (block.back() == '\x1a') block.remove_suffix(1);
    copied += block;
  }
  return copied;
}

// One key for every spelling of a host path that may name the same file:
// "." components and doubled separators dropped, case ignored (names are
// matched without regard to case).
std::string FileKey(std::string_view path) {
  std::string key;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") key += "/" + UpperCase(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return key;
}

struct SecurityFile {
  std::string path;
  std::string old_bytes;  // what the file held before the run
  std::string new_bytes;  // its template as copied; the banner follows
};

bool IsDefinedError(int code) {
  for (int defined : {kFileNotFound, kPathNotFound, kTooManyOpenFiles, kAccessDenied,
                      kDiskReadError, kDiskWriteError, kWriteProtected, kDriveNotReady}) {
    if (code == defined) return true;
  }
  return false;
}

// Lays the board out in the scratch directory. False for an input whose
// names could lead out of it, or whose files would overlap (a security file
// that is also a template), where old and new no longer tell anything.
bool LayOutBoard(const std::vector<std::string_view>& sections,
                 std::vector<SecurityFile>* security_files) {
  WriteHostFile(ScratchDirectory() + "/TOVRIN.CFG", sections[0]);
  Configuration configuration;
  if (ReadConfiguration(kConfigurationFileName, &configuration) != 0) return false;
  const std::string_view directory = configuration.security_directory;
  if (directory.empty() || !StaysInScratch(directory) ||
      !StaysInScratch(configuration.caller_file) || !StaysInScratch(configuration.file_list)) {
    return false;
  }
  if (sections.size() > 1) WriteHostFile(HostPath(configuration.caller_file), sections[1]);

  // The files the run reads first must not be rewritten as security files.
  std::set<std::string> paths = {FileKey(HostPath(kConfigurationFileName)),
                                 FileKey(HostPath(configuration.caller_file))};
  for (int k = 1; k <= kMaxSlots; ++k) {
    const std::string slot = FileListSlot(configuration.file_list, k);
    if (IsClosingSlot(slot)) break;
    const std::string template_path = HostPath(TemplatePath(directory, slot));
    const std::string name = SlotName(slot);
    const std::string security_path = HostPath(SecurityFilePath(directory, name));
    if (template_path.empty() || security_path.empty()) return true;  // stops the run here
    const std::size_t section = static_cast<std::size_t>(k) + 1;
    // A template the input does not give is missing, unless its name (cut
    // at a NUL, say) is that of a file laid out already.
    if (paths.count(FileKey(template_path)) != 0) return false;
    if (section >= sections.size() || name.empty()) return true;  // a missing template
    if (!paths.insert(FileKey(template_path)).second) return false;
    if (!paths.insert(FileKey(security_path)).second) return false;
    if (!WriteHostFile(template_path, sections[section])) return true;
    SecurityFile file{security_path, "old " + name, CopiedTemplate(sections[section])};
    if (!WriteHostFile(security_path, file.old_bytes)) file.old_bytes.clear();
    security_files->push_back(file);
  }
  return true;
}

void CheckBanner(const Updater& updater) {
  // Every field of the caller comes out of the 62-character logon line, so
  // no banner line comes near the 255 characters of a short string.
  Check(updater.banner_line(1).size() < 110, "banner line 1 under 110 characters");
  Check(updater.banner_line(2).size() < 140, "banner line 2 under 140 characters");
  Check(updater.banner_line(3).size() < 80, "banner line 3 under 80 characters");
}

void RunUpdater(std::string_view input) {
  ScratchDirectory();
  EmptyScratchDirectory();
  const std::vector<std::string_view> sections = SplitSections(input);
  std::vector<SecurityFile> security_files;
  if (!LayOutBoard(sections, &security_files)) return;

  // Names the input itself gives may hold the mark of a temporary file.
  const std::vector<std::string> marked = FindEntries(temporary_files::kTemporaryMark);
  // What the check says of the board is what the run then does.
  const CheckResult verdict = CheckBoard().result;
  Check(FindEntries(temporary_files::kTemporaryMark) == marked, "the check makes no file");
  MemoryBackend backend;
  Console console(backend);
  Updater updater(console);
  bool ended_normally = false;
  try {
    updater.Run();
    ended_normally = true;
  } catch (const ProgramEnd& end) {
    Check(end.status == 0, "a reported end has status 0");
  } catch (const RunError& error) {
    Check(IsDefinedError(error.code), "a run-time error carries a defined error number");
  }
  CheckBanner(updater);

  Check(FindEntries(temporary_files::kTemporaryMark) == marked, "no temporary file is left");
  bool all_new = true;
  bool all_old = true;
  const std::string banner = updater.banner_line(1).str() + "\r\n" + updater.banner_line(2).str() +
                             "\r\n" + updater.banner_line(3).str() + "\r\n\r\n";
  for (const SecurityFile& file : security_files) {
    std::string now;
    const bool exists = ReadHostFile(file.path, &now);
    const bool is_new = exists && now == file.new_bytes + banner;
    const bool is_old = file.old_bytes.empty() ? !exists : exists && now == file.old_bytes;
    if (!is_new && !is_old) {
      std::fprintf(stderr, "%s: %zu bytes, was %zu, new %zu\n", file.path.c_str(), now.size(),
                   file.old_bytes.size(), file.new_bytes.size() + banner.size());
    }
    Check(is_new || is_old, "a security file holds its old bytes or the whole new ones");
    all_new = all_new && is_new;
    all_old = all_old && is_old;
    if (!ended_normally) continue;
    // A normal end either announces the caller everywhere or, for the
    // host's own entries, changes nothing.
    if (updater.HasSkipPhrase()) {
      Check(is_old, "an entry with a skip phrase changes no file");
    } else {
      Check(is_new, "a run that ends normally rebuilds every listed file");
    }
  }
  switch (verdict) {
    case CheckResult::kReady:
      Check(ended_normally && all_new, "a board the check calls ready is rebuilt whole");
      break;
    case CheckResult::kQuiet:
      Check(all_old, "a board the check calls quiet keeps every file");
      break;
    case CheckResult::kWaiting:
      Check(all_new || all_old, "a board the check calls waiting is rebuilt whole or kept");
      break;
    case CheckResult::kFailing:
      Check(!ended_normally, "a board the check calls failing ends the run early");
      break;
  }
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovrin::fuzz::RunUpdater(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
