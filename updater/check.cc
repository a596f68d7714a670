#include "updater/check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "config/configuration.h"
#include "console/backend.h"
#include "console/console.h"
#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/file_failure.h"
#include "runtime/file_host.h"
#include "runtime/name_memory.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"
#include "runtime/text.h"
#include "updater/banner.h"
#include "updater/caller_scan.h"
#include "updater/security_files.h"
#include "updater/updater.h"

namespace tovrin {

int CheckExitStatus(CheckResult result) { return result == CheckResult::kReady ? 0 : 1; }

namespace {

constexpr std::size_t kLabelWidth = 28;  // "label:" and the blanks up to the value

// Control characters (the line feeds of a file read as one line) as "?",
// so that each value stays on its line.
std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return shown;
}

std::string TrimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// As the run's report writes it: "Runtime error 005".
std::string RuntimeError(int code) {
  std::string digits = IntToText(code);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "Runtime error " + digits;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return IntToText(static_cast<std::int64_t>(count)) + " " + std::string(count == 1 ? one : many);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ' ';
    joined += name;
  }
  return joined;
}

// A banner line as the caller reads it: without its colour codes and the
// blanks that centre it.
std::string ShownBannerLine(std::string_view line) {
  std::string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.substr(i, 2) == "@X" && i + 4 <= line.size()) {
      i += 3;
      continue;
    }
    shown += line[i];
  }
  const std::size_t first = shown.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : TrimmedRight(shown.substr(first));
}

// What the check finds, in the order a run meets it.
class Checker {
 public:
  explicit Checker(Updater& updater) : updater_(updater) {}

  CheckReport Run() {
    text_ += "tovrin --check in " + Printable(AbsoluteHostPath("")) +
             ": what a run here would use and do now; nothing is changed\n";
    if (LoadConfiguration()) {
      ShowValues();
    }
    // Read as one line, the values are no board's: nothing more to look at.
    if (loaded_ && !line_feeds_) {
      CheckSecurityDirectory();
      CheckCallerLog();
      CheckSecurityFiles();
      CheckGraphicsVariants();
    }
    return Finish();
  }

 private:
  void Line(std::string_view label, std::string_view value) {
    std::string line(label);
    line += ':';
    line.append(line.size() < kLabelWidth ? kLabelWidth - line.size() : 1, ' ');
    text_ += line;
    text_ += value;
    text_ += '\n';
  }
  // A further line of the value above.
  void More(std::string_view value) {
    text_.append(kLabelWidth, ' ');
    text_ += value;
    text_ += '\n';
  }
  void Problem(std::string_view what) {
    ++problems_;
    problem_texts_.emplace_back(what);
    text_ += "problem: ";
    text_ += what;
    text_ += '\n';
  }
  void Warning(std::string_view what) {
    text_ += "warning: ";
    text_ += what;
    text_ += '\n';
  }

  const Configuration& configuration() { return updater_.configuration(); }

  bool LoadConfiguration() {
    try {
      updater_.LoadConfiguration();
    } catch (const ProgramEnd& end) {
      Problem(end.diagnostic);
      return false;
    } catch (const RunError& error) {
      Problem(error.diagnostic + "; a run stops with " + RuntimeError(error.code));
      return false;
    }
    std::string path;
    ResolveDosPath(kConfigurationFileName, &path);
    path = AbsoluteHostPath(path);
    configuration_path_ = path;
    struct stat status;
    std::string size = ::stat(path.c_str(), &status) == 0
                           ? Plural(static_cast<std::size_t>(status.st_size), "byte", "bytes")
                           : "size unknown";
    loaded_ = true;
    line_feeds_ = HoldsLineFeed(configuration());
    Line("TOVRIN.CFG", Printable(path) + " (" + size + ", lines ended by " +
                           (line_feeds_ ? "LF alone" : "CR LF") + ")");
    if (line_feeds_) Problem(kLineFeedEnds);
    return true;
  }

  void ShowValues() {
    const Configuration& values = configuration();
    Line("line 1, security directory", Shown(values.security_directory));
    Line("line 2, caller log", Shown(values.caller_file));
    for (int k = 1;; ++k) {
      const std::string slot = FileListSlot(values.file_list, k);
      if (IsClosingSlot(slot)) {
        closed_list_ = true;
        break;
      }
      const std::string name = SlotName(slot);
      if (name.empty()) break;  // where a run stops for want of a name
      listed_.push_back(name);
    }
    std::string list = listed_.empty() ? "(no names)" : Printable(Joined(listed_));
    if (!closed_list_) list += " (no closing slot of *)";
    Line("line 3, file list", list);
    const bool multi_node = IsMultiNode(values.multi_node_flag);
    Line("line 4, multi-node flag",
         Shown(values.multi_node_flag) + (multi_node ? ": several nodes" : ": one node"));
    std::string colours;
    std::vector<std::string> uncoloured;
    for (int word = 1; word <= kBannerWords; ++word) {
      const int colour = NumberInField(values.colour_list, word);
      if (!colours.empty()) colours += ' ';
      colours += IntToText(colour);
      if (!IsColourNumber(colour)) uncoloured.push_back(IntToText(word));
    }
    Line("line 5, colour list", colours);
    if (!uncoloured.empty() && !line_feeds_) {
      Warning("the colour list gives banner word" + std::string(uncoloured.size() == 1 ? "" : "s") +
              " " + Joined(uncoloured) +
              " no colour from 1 to 15, so it is written in white (15); "
              "choose the colours with tovrin-setup");
    }
  }

  static std::string Shown(const ShortString<255>& value) {
    return value.empty() ? "(empty)" : Quoted(value);
  }

  // Where the templates and security files are, and whether a new file can
  // be made there. The files themselves are looked at one by one below.
  void CheckSecurityDirectory() {
    const std::string& directory = configuration().security_directory.str();
    // The run names its files "DIRECTORY\NAME": an empty line 1 is the
    // drive's root.
    const std::string dos_name = directory.empty() ? "\\" : directory;
    std::string path;
    if (ResolveDosPath(dos_name, &path) != 0) {
      const FileFailure failure = UnmappedDriveFailure(dos_name);
      Line("security directory path", failure.resolved);
      Problem("the security directory " + Printable(dos_name) +
              " is on a drive that is not mapped: " + failure.reason);
      directory_usable_ = false;
      return;
    }
    path = AbsoluteHostPath(path);
    struct stat status;
    std::string state;
    if (::stat(path.c_str(), &status) != 0) {
      const int error_number = errno;
      state = std::strerror(error_number);
      Line("security directory path", Printable(path) + " (" + state + ")");
      Problem("the security directory " + Printable(dos_name) + " (" + Printable(path) +
              ") cannot be used: " + state +
              "; make the directory, or correct line 1 of TOVRIN.CFG and the drive map");
      directory_usable_ = false;
      return;
    }
    if (!S_ISDIR(status.st_mode)) {
      Line("security directory path", Printable(path) + " (not a directory)");
      Problem("the security directory " + Printable(dos_name) + " (" + Printable(path) +
              ") is not a directory; correct line 1 of TOVRIN.CFG");
      directory_usable_ = false;
      return;
    }
    std::string refusal;
    state = file_host::DirectoryWritable(path, &refusal) ? "a directory; writable"
                                                         : "a directory; not writable: " + refusal;
    Line("security directory path", Printable(path) + " (" + state + ")");
  }

  void CheckCallerLog() {
    const ShortString<255>& name = configuration().caller_file;
    std::string path;
    if (!name.empty() && ResolveDosPath(name, &path) == 0) {
      caller_log_path_ = AbsoluteHostPath(path);
      Line("caller log path", Printable(caller_log_path_));
    }
    const bool scanned = ScanCallerLog();
    if (log_opened_) DescribeLogRecords();
    if (scanned) DescribeEntry();
  }

  // The run's own scan, on the run's own values.
  bool ScanCallerLog() {
    try {
      updater_.ScanCallerFile();
      log_opened_ = true;
      return true;
    } catch (const ProgramEnd& end) {
      Problem(end.diagnostic + "; check line 2 of TOVRIN.CFG, the drive map and the permissions");
    } catch (const RunError& error) {
      Problem(error.diagnostic + "; a run stops with " + RuntimeError(error.code) +
              ": line 2 of TOVRIN.CFG must name the host's caller log");
      log_opened_ = true;
    }
    scan_failed_ = true;
    return false;
  }

  // The size in records, and the final record, which the scan never reads:
  // a separator there means that the last call has ended.
  void DescribeLogRecords() {
    DosFile log;
    std::uint64_t size = 0;
    if (log.Open(configuration().caller_file, kOpenReadOnly) != 0 || log.Size(&size) != 0) {
      Problem(DescribeFailure("cannot read caller log", log.failure()));
      return;
    }
    log_readable_ = true;
    const std::uint64_t records = size / kCallerRecordSize;
    const std::uint64_t cut = size % kCallerRecordSize;
    std::string facts = "readable; " + Plural(size, "byte", "bytes") + ": " +
                        Plural(records, "whole record", "whole records") + " of 64 bytes";
    if (cut != 0) facts += " and " + Plural(cut, "byte", "bytes") + " of a record cut short";
    Line("caller log", facts);
    if (cut != 0) {
      Problem("the caller log ends inside a record: " + Plural(cut, "byte", "bytes") +
              " after its last whole record, which a run does not read. Unless the host is "
              "writing that record this moment, the log was cut, and every record the host "
              "adds to it lands across two records; cut it back to whole records (truncate -s " +
              IntToText(static_cast<std::int64_t>(size - cut)) + " FILE)");
    }
    const std::int64_t final = FinalRecord(size);
    char record[kCallerRecordSize];
    std::size_t moved = 0;
    if (log.ReadAt(static_cast<std::uint64_t>(final) * kCallerRecordSize, record, sizeof record,
                   &moved) != 0 ||
        moved != sizeof record) {
      Problem(DescribeFailure("cannot read caller log", log.failure()));
      return;
    }
    final_record_ = final;
    finished_ = IsSeparatorRecord(std::string_view(record, moved));
    Line("final record",
         "record " + IntToText(final) +
             (finished_ ? ", a separator: the last call has ended"
                        : ", not a separator: a call is still going on, or the host stopped "
                          "in the middle of one"));
  }

  void DescribeEntry() {
    Line("logon line", Printable(TrimmedRight(updater_.logon_line())));
    Line("last line",
         Printable(TrimmedRight(updater_.last_line().view().substr(
             0, std::min<std::size_t>(kLogonLineLength, updater_.last_line().size())))));
    if (const auto phrase = FindSkipPhrase(updater_.logon_line(), updater_.last_line())) {
      skip_phrase_ = std::string(*phrase);
      Line("announced", "no: the entry holds " + Quoted(*phrase) +
                            ", which keeps it quiet; every file stays as it is");
      return;
    }
    updater_.ParseCallTimes();
    updater_.ParseCallerDetails();
    updater_.ComposeBanner();
    Line("announced as", ShownBannerLine(updater_.banner_line(1)));
    More(ShownBannerLine(updater_.banner_line(2)));
    More(ShownBannerLine(updater_.banner_line(3)));
  }

  // Each listed file as the run would meet it: its template opened, then
  // the way the file layer would put the new file in place.
  void CheckSecurityFiles() {
    const std::string& directory = configuration().security_directory.str();
    bool stopped = scan_failed_;
    for (int k = 1;; ++k) {
      const std::string slot = FileListSlot(configuration().file_list, k);
      if (IsClosingSlot(slot)) break;
      const std::string name = SlotName(slot);
      if (name.empty()) {
        Problem("slot " + IntToText(k) +
                " of the file list (line 3 of TOVRIN.CFG) holds no name, and a run stops there "
                "with \"You are missing security file:\"; end the list with a slot of *");
        break;
      }
      if (!stopped && CheckSecurityFile(directory, slot, name)) {
        rebuilt_.push_back(name);
      } else {
        stopped = true;
        left_.push_back(name);
      }
    }
  }

  // Whether a run would rebuild this file; shows what it would use.
  bool CheckSecurityFile(const std::string& directory, const std::string& slot,
                         const std::string& name) {
    if (!directory_usable_) return false;
    bool ok = true;
    DosFile source;
    if (source.Open(TemplatePath(directory, slot), kOpenReadOnly) != 0) {
      FileFailure failure = source.failure();
      failure.dos_name = TemplatePath(directory, TrimmedRight(slot));
      Line("template " + Printable(name), "missing");
      Problem(DescribeFailure("cannot open template", failure) +
              "; a run stops there with \"You are missing security file:\": make the template, "
              "or take " +
              Printable(name) + " off the list");
      return false;
    }
    const FileFailure opened = source.failure();
    // Opened only to see that it is there: a close that fails says nothing
    // of the template.
    (void)source.Close();
    Line("template " + Printable(name), Printable(TemplatePath(directory, TrimmedRight(slot))) +
                                            " = " + Printable(opened.resolved) + " (found)");

    const std::string dos_name = SecurityFilePath(directory, name);
    const ReplacementPlan plan = PlanReplacement(dos_name);
    std::string where = Printable(ShownDosName(dos_name));
    if (!plan.target_path.empty()) where += " = " + Printable(AbsoluteHostPath(plan.target_path));
    switch (plan.way) {
      case ReplacementPlan::Way::kCreated:
        Line("security file " + Printable(name), where + ": would be created");
        if (file_host::RunsAsSuperuser()) NoteRootOwnership();
        break;
      case ReplacementPlan::Way::kReplaced:
        Line("security file " + Printable(name),
             where + ": would be replaced (" +
                 (file_host::FilesHaveOwners()
                      ? "owner " + IntToText(plan.owner) + ", mode " + OctalMode(plan.mode)
                      : std::string("attributes")) +
                 ", kept)");
        break;
      case ReplacementPlan::Way::kRewrittenInPlace:
        Line("security file " + Printable(name),
             where + ": would be rewritten in place: " + Printable(plan.reason));
        break;
      case ReplacementPlan::Way::kRefused:
        Line("security file " + Printable(name), where + ": refused");
        Problem("cannot create security file " + where + ": " + Printable(plan.reason) +
                "; a run stops there with " + RuntimeError(plan.error) +
                (plan.error == kAccessDenied
                     ? ": the file and its directory must be writable by the account that "
                       "runs tovrin (chown the files to the board's account)"
                     : ""));
        ok = false;
        break;
      default:
        Line("security file " + Printable(name),
             where + ": would be put in place (way " + IntToText(static_cast<int>(plan.way)) + ")" +
                 (plan.reason.empty() ? "" : ": " + Printable(plan.reason)));
        break;
    }
    return ok;
  }

  static std::string OctalMode(unsigned mode) {
    std::string digits;
    for (int shift = 9; shift >= 0; shift -= 3)
      digits += static_cast<char>('0' + ((mode >> shift) & 7));
    return digits;
  }

  void NoteRootOwnership() {
    if (root_noted_) return;
    root_noted_ = true;
    Warning(
        "this check runs as root: a run as root makes new security files that belong to "
        "root, mode 0644, and a later run as the board's account then stops on them with "
        "Runtime error 005; run tovrin as the account that owns the board's files");
  }

  // The host shows NAMEG, where it exists, to a caller with graphics (ANSI)
  // in place of NAME: such a file needs its own place on the list.
  void CheckGraphicsVariants() {
    if (!directory_usable_) return;
    const std::string& directory = configuration().security_directory.str();
    for (const std::string& name : listed_) {
      if (name.size() >= kSlotWidth) continue;
      const std::string graphics = name + "G";
      bool listed = false;
      for (const std::string& other : listed_) {
        listed = listed || UpperCase(other) == UpperCase(graphics);
      }
      if (listed) continue;
      std::string path;
      if (ResolveDosPath(SecurityFilePath(directory, graphics), &path) != 0) continue;
      struct stat status;
      if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      Warning(Printable(ShownDosName(SecurityFilePath(directory, graphics))) + " (" +
              Printable(AbsoluteHostPath(path)) +
              ") is not on the list: the host shows it in place of " + Printable(name) +
              " to callers with graphics (ANSI), who see no banner; add " + Printable(graphics) +
              " to the list with its own template " + Printable(graphics) + ".TMP");
    }
  }

  CheckReport Finish() {
    CheckReport report;
    report.problems = problems_;
    report.configuration_path = configuration_path_;
    report.caller_log_path = caller_log_path_;
    report.problem_texts = problem_texts_;
    const std::size_t listed = rebuilt_.size() + left_.size();
    if (log_readable_ && final_record_ >= 0 && !finished_) {
      report.result = CheckResult::kWaiting;
      text_ +=
          "result: waiting: the final record of the caller log is not a separator, so a "
          "call is still going on; a run now would announce it with its last record so far "
          "as the logoff";
      if (problems_ > 0)
        text_ += std::string("; see also the problem") + (problems_ == 1 ? "" : "s") + " above";
    } else if (problems_ > 0) {
      report.result = CheckResult::kFailing;
      text_ += "result: failing: " + Plural(problems_, "problem", "problems") + " above; ";
      if (listed == 0) {
        text_ += "a run now would rebuild no file";
      } else if (rebuilt_.empty()) {
        text_ += "a run now would rebuild none of " + Printable(Joined(left_));
      } else {
        text_ += "a run now would rebuild " + Printable(Joined(rebuilt_));
        if (!left_.empty()) text_ += " and not " + Printable(Joined(left_));
      }
    } else if (!skip_phrase_.empty()) {
      report.result = CheckResult::kQuiet;
      text_ += "result: quiet: the newest entry holds " + Quoted(skip_phrase_) +
               " and is not announced; a run now would leave every file as it is";
    } else {
      report.result = CheckResult::kReady;
      if (listed == 0) {
        text_ += "result: ready: the file list is empty, so a run now would rebuild no file";
      } else {
        text_ += "result: ready: a run now would rebuild " +
                 std::string(listed == 1 ? "the " : "all ") +
                 Plural(listed, "listed file", "listed files") + " (" +
                 Printable(Joined(rebuilt_)) + ")";
      }
    }
    text_ += '\n';
    report.text = std::move(text_);
    return report;
  }

  Updater& updater_;
  std::string text_;
  int problems_ = 0;
  bool loaded_ = false;
  bool line_feeds_ = false;
  std::vector<std::string> listed_;
  bool closed_list_ = false;
  bool directory_usable_ = true;
  bool scan_failed_ = false;
  bool log_opened_ = false;
  bool log_readable_ = false;
  std::int64_t final_record_ = -1;
  bool finished_ = false;
  std::string skip_phrase_;
  std::vector<std::string> rebuilt_;
  std::vector<std::string> left_;
  bool root_noted_ = false;
  std::string configuration_path_;
  std::string caller_log_path_;
  std::vector<std::string> problem_texts_;
};

}  // namespace

CheckReport CheckBoard() {
  // Names are looked up as a run looks them up.
  HostDisk host;
  NameMemory names(host);
  LookupDiskScope lookups(names);
  // The stages write their screen into memory, which nobody sees.
  OffScreenBackend backend;
  Console console(backend);
  auto updater = std::make_unique<Updater>(console);
  return Checker(*updater).Run();
}

}  // namespace tovrin
