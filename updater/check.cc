#include "updater/check.h"

#include <memory>
#include <optional>
#include <vector>

#include "config/configuration.h"
#include "console/backend.h"
#include "console/console.h"
#include "console/cp437.h"
#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/file_failure.h"
#include "runtime/file_host.h"
#include "runtime/host_texts.h"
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

// Whether `text` is well-formed UTF-8.
bool DecodesAsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

// A text of the board's own (TOVRIN.CFG's values, the log's lines, DOS
// names): code page 437, shown in UTF-8, as a terminal shows it today.
std::string ShownText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += '?';
    } else if (byte < 0x80) {
      shown += c;
    } else {
      shown += Cp437ToUtf8(byte);
    }
  }
  return shown;
}

// Control characters (the line feeds of a line that ran on) as "?", so
// that each value stays on its line; the rest of a host path as it is,
// where it is UTF-8, else its bytes read as code page 437.
std::string Printable(std::string_view text) {
  if (!DecodesAsUtf8(text)) return ShownText(text);
  std::string shown;
  for (char c : text) shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return shown;
}

// Takes off blanks only, the padding of records and slots; a CR or LF at the end stops it. A text
// of nothing but blanks becomes empty.
std::string TrimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// As the run's report writes it: "Runtime error 005".
std::string RuntimeError(int code) {
  std::string digits = IntToText(code);
  // Pads to three digits: 5 becomes "005", while 100 stays as it is.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "Runtime error " + digits;
}

std::string Quoted(std::string_view text) { return "\"" + ShownText(text) + "\""; }

// Zero takes the plural form, as in "0 bytes".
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

std::string OctalMode(unsigned mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3)
    digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

// A banner line as the caller reads it: without its colour codes and the
// blanks that centre it.
std::string ShownBannerLine(std::string_view line) {
  std::string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A colour code is "@X" and two more characters. Adding 3 here and 1 in the loop header passes
    // all four, so "@X0EThe" gives "The". A code cut short at the end of the line is kept as text.
    if (line.substr(i, 2) == "@X" && i + 4 <= line.size()) {
      i += 3;
      continue;
    }
    shown += line[i];
  }
  // The leading blanks are looked for after the codes are gone, since a code may stand before or
  // between them. A line of blanks alone gives an empty string.
  const std::size_t first = shown.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : TrimmedRight(shown.substr(first));
}

// Where a run ends, as far as the check can tell: the verdict follows the
// road the run takes, and what lies off that road is a warning.
enum class Stop {
  kNone,           // every listed file rebuilt
  kConfiguration,  // TOVRIN.CFG cannot be read
  kCallerLog,      // the caller log cannot be opened or scanned
  kQuiet,          // the newest entry is not announced, or the list is empty
  kNotACallerLog,  // line 2 names a file that is not a caller log
  kFile,           // a listed file stops the run
};

// What the check finds, in the order a run meets it.
class Checker {
 public:
  explicit Checker(Updater& updater) : updater_(updater) {}

  CheckReport Run() {
    text_ += "tovrin --check in " + Printable(AbsoluteHostPath("")) +
             ": what a run here would use and do now; nothing is changed\n";
    if (LoadConfiguration()) {
      ShowValues();
      ShowSecurityDirectory();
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
  void Problem(std::string what) {
    ++problems_;
    if (const std::string note = FailureLineFeedNote(configuration()); !note.empty()) {
      what += "; " + note;
    }
    text_ += "problem: " + what + '\n';
    problem_texts_.push_back(std::move(what));
  }
  void Warning(std::string_view what) {
    warning_texts_.emplace_back(what);
    text_ += "warning: ";
    text_ += what;
    text_ += '\n';
  }
  void CutWarning(const std::string& what) {
    caller_log_cut_ = what;
    Warning(what);
  }
  void StopAt(Stop stop) {
    if (stop_ == Stop::kNone) stop_ = stop;
  }
  bool Reached() const { return stop_ == Stop::kNone; }

  const Configuration& configuration() { return updater_.configuration(); }

  bool LoadConfiguration() {
    try {
      updater_.LoadConfiguration();
    } catch (const ProgramEnd& end) {
      Problem(end.diagnostic);
      StopAt(Stop::kConfiguration);
      return false;
    } catch (const RunError& error) {
      Problem(error.diagnostic + "; a run stops with " + RuntimeError(error.code));
      StopAt(Stop::kConfiguration);
      return false;
    }
    DosFile file;
    std::uint64_t bytes = 0;
    std::string size = "size unknown";
    if (file.Open(kConfigurationFileName, kOpenReadOnly, updater_.disk()) == 0 &&
        file.Size(&bytes) == 0) {
      size = Plural(static_cast<std::size_t>(bytes), "byte", "bytes");
    }
    configuration_path_ = file.failure().resolved;
    (void)file.Close();
    const bool line_feeds = HoldsLineFeed(configuration());
    const bool one_line = ReadsAsOneLine(configuration());
    Line("TOVRIN.CFG", Printable(configuration_path_) + " (" + size + ", lines ended by " +
                           (one_line     ? "LF alone"
                            : line_feeds ? "CR LF, and some by LF alone"
                                         : "CR LF") +
                           ")");
    if (line_feeds) Warning(LineFeedNote(configuration()));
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
    std::string list = listed_.empty() ? "(no names)" : ShownText(Joined(listed_));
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
    if (!uncoloured.empty()) {
      Warning("the colour list gives banner word" + std::string(uncoloured.size() == 1 ? "" : "s") +
              " " + Joined(uncoloured) +
              " no colour from 1 to 15, so it is written in white (15); "
              "choose the colours with tovrin-setup");
    }
  }

  static std::string Shown(const ShortString<255>& value) {
    // The quotes make blanks at either end of a value visible.
    return value.empty() ? "(empty)" : Quoted(value);
  }

  // Where the templates and security files are. Whether the run can use it
  // is told file by file below, from the run's own plan of each.
  void ShowSecurityDirectory() {
    const std::string& directory = configuration().security_directory.str();
    // The run names its files "DIRECTORY\NAME": an empty line 1 is the
    // drive's root.
    const std::string dos_name = directory.empty() ? "\\" : directory;
    std::string path;
    if (ResolveDosPath(dos_name, updater_.disk(), &path) != 0) {
      const FileFailure failure = UnmappedDriveFailure(dos_name);
      Line("security directory path", failure.resolved + ": " + failure.reason);
      return;
    }
    Line("security directory path", Printable(AbsoluteHostPath(path)));
  }

  void CheckCallerLog() {
    const ShortString<255>& name = configuration().caller_file;
    std::string path;
    if (!name.empty() && ResolveDosPath(name, updater_.disk(), &path) == 0) {
      caller_log_path_ = AbsoluteHostPath(path);
      Line("caller log path", Printable(caller_log_path_));
    }
    const bool scanned = ScanCallerLog();
    if (scanned) entry_ = updater_.ReadEntry();
    if (log_opened_) DescribeLogRecords(scanned);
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
    StopAt(Stop::kCallerLog);
    return false;
  }

  // The size in records, and the final record, which the scan never reads:
  // a separator there means that the last call has ended.
  void DescribeLogRecords(bool scanned) {
    DosFile log;
    std::uint64_t size = 0;
    if (log.Open(configuration().caller_file, kOpenReadOnly, updater_.disk()) != 0 ||
        log.Size(&size) != 0) {
      Warning(DescribeFailure("cannot read caller log", log.failure()));
      return;
    }
    log_readable_ = true;
    const std::uint64_t records = size / kCallerRecordSize;
    const std::uint64_t cut = size % kCallerRecordSize;
    std::string facts = "readable; " + Plural(size, "byte", "bytes") + ": " +
                        Plural(records, "whole record", "whole records") + " of 64 bytes";
    if (cut != 0) facts += " and " + Plural(cut, "byte", "bytes") + " of a record cut short";
    Line("caller log", facts);
    // Advice to cut a file back is given only for one whose records look
    // like a caller log's: never for a file that line 2 names by mistake.
    const bool looks_like_log = scanned && entry_.fate != EntryFate::kNotACallerLog &&
                                entry_.fate != EntryFate::kNoLogonLine;
    if (cut != 0 && looks_like_log) {
      CutWarning("the caller log ends inside a record: " + Plural(cut, "byte", "bytes") +
                 " after its last whole record, which a run does not read. Unless the host is "
                 "writing that record this moment, the log was cut, and every record the host "
                 "adds to it lands across two records; cut it back to whole records (" +
                 CutRemedy(Printable(log.failure().resolved), size - cut) + ")");
    } else if (cut != 0) {
      CutWarning("the caller log ends inside a record: " + Plural(cut, "byte", "bytes") +
                 " after its last whole record, which a run does not read");
    }
    const std::int64_t final = FinalRecord(size);
    char record[kCallerRecordSize];
    std::size_t moved = 0;
    if (final < 0 ||
        log.ReadAt(static_cast<std::uint64_t>(final) * kCallerRecordSize, record, sizeof record,
                   &moved) != 0 ||
        moved != sizeof record) {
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
    Line("logon line", ShownText(TrimmedRight(updater_.logon_line())));
    Line("last line",
         ShownText(TrimmedRight(updater_.last_line().view().substr(
             0, std::min<std::size_t>(kLogonLineLength, updater_.last_line().size())))));
    switch (entry_.fate) {
      case EntryFate::kSkipPhrase:
        Line("announced", "no: the entry holds " + Quoted(entry_.skip_phrase) +
                              ", which keeps it quiet; every file stays as it is");
        StopAt(Stop::kQuiet);
        return;
      case EntryFate::kNoLogonLine:
        Line("announced", "no: " + entry_.why);
        StopAt(Stop::kQuiet);
        return;
      case EntryFate::kNotACallerLog:
        Line("announced", "no: the entry has no logon line");
        Problem(entry_.why);
        StopAt(Stop::kNotACallerLog);
        return;
      case EntryFate::kAnnounced:
        break;
    }
    if (!entry_.layout_warning.empty()) Warning(entry_.layout_warning);
    updater_.ParseCallTimes();
    updater_.ParseCallerDetails();
    updater_.ComposeBanner();
    Line("announced as", ShownText(ShownBannerLine(updater_.banner_line(1))));
    More(ShownText(ShownBannerLine(updater_.banner_line(2))));
    More(ShownText(ShownBannerLine(updater_.banner_line(3))));
  }

  // What a slot that came before did to a file, so that a later slot of
  // the same file, or one whose template it is, sees it as the run does.
  struct Done {
    std::string name;
    std::string name_path;
    std::string target_path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    ReplacementPlan::Way way = ReplacementPlan::Way::kRefused;
  };

  const Done* Earlier(const ReplacementPlan& plan) const {
    for (const Done& done : done_) {
      if ((!plan.target_path.empty() && done.target_path == plan.target_path) ||
          (plan.inode != 0 && done.inode == plan.inode && done.device == plan.device)) {
        return &done;
      }
    }
    return nullptr;
  }
  const Done* EarlierAt(const std::string& path) const {
    for (const Done& done : done_) {
      if (!path.empty() && (AbsoluteHostPath(done.name_path) == path ||
                            AbsoluteHostPath(done.target_path) == path)) {
        return &done;
      }
    }
    return nullptr;
  }

  // Each listed file as the run meets it, through the run's own plan of the
  // slot: its template opened, then the way the security file is put in
  // place. The files past the place where the run stops are looked at too,
  // so that every one that needs mending is named at once.
  void CheckSecurityFiles() {
    if (stop_ == Stop::kConfiguration) return;
    if (Reached() && listed_.empty() && closed_list_) {
      empty_list_ = true;
      StopAt(Stop::kQuiet);
    }
    const bool announced = Reached();
    for (int k = 1;; ++k) {
      const ShortString<8> slot(FileListSlot(configuration().file_list, k));
      if (IsClosingSlot(slot)) break;
      if (!CheckSecurityFile(k, slot, announced)) break;
    }
  }

  // The why of a file the run does not reach.
  std::string NotReached() const {
    switch (stop_) {
      case Stop::kQuiet:
      case Stop::kNotACallerLog:
        return "not rebuilt: the newest entry is not announced";
      case Stop::kCallerLog:
        return "not rebuilt: the run stops at the caller log";
      case Stop::kFile:
        return "not rebuilt: the run stops at " + ShownText(stopped_at_) + " first";
      default:
        return "not rebuilt";
    }
  }

  // A finding about a file: a problem where it stops the run, else (the
  // run stops before the files, or the entry is not announced) a warning.
  void Finding(bool announced, const std::string& name, const std::string& what) {
    if (Reached()) {
      Problem(what);
      stopped_at_ = name;
      StopAt(Stop::kFile);
    } else if (announced && stop_ == Stop::kFile) {
      Problem("also: " + what);
    } else {
      Warning("a run that announces a caller would stop here: " + what);
    }
  }

  // False where the list ends for the run (a slot of no name).
  bool CheckSecurityFile(int k, const ShortString<8>& slot, bool announced) {
    const bool reached = Reached();
    const bool past_stop = !reached && stop_ == Stop::kFile;
    DosFile source;
    const Updater::SlotPlan plan = updater_.PlanSecurityFile(slot, &source);
    const std::string name = ShownText(plan.name);
    if (plan.name.empty()) {
      Finding(announced, "slot " + IntToText(k),
              "slot " + IntToText(k) +
                  " of the file list (line 3 of TOVRIN.CFG) holds no name, and a run stops "
                  "there with \"You are missing security file:\"; end the list with a slot of *");
      return false;
    }
    const std::string template_shown = ShownText(plan.template_name);
    const Done* template_source = EarlierAt(plan.template_failure.resolved);
    bool ok = true;
    if (plan.template_error == 0) {
      // Opened only to see that it is there: a close that fails says
      // nothing of the template.
      (void)source.Close();
      Line("template " + name, template_shown + " = " + Printable(plan.template_failure.resolved) +
                                   (template_source ? " (found; rebuilt first by the slot of " +
                                                          ShownText(template_source->name) + ")"
                                                    : " (found)"));
    } else if (template_source != nullptr && plan.template_error == kFileNotFound) {
      Line("template " + name, template_shown + " = " + Printable(plan.template_failure.resolved) +
                                   " (made by the slot of " + ShownText(template_source->name) +
                                   " before it is read)");
    } else {
      Line("template " + name, "missing");
      Finding(announced, name,
              DescribeFailure("cannot open template", plan.template_failure) +
                  "; a run stops there with \"You are missing security file:\": make the "
                  "template, or take " +
                  name + " off the list");
      ok = false;
    }

    // A template that exists only once an earlier slot has made it is
    // planned as the run plans it then.
    ReplacementPlan placement = plan.placement;
    std::string security_name = plan.security_name;
    if (plan.template_error != 0 && ok) {
      security_name = SecurityFilePath(configuration().security_directory.str(), plan.name);
      placement = PlanReplacement(security_name, InPlace::kWhereNeeded, updater_.disk());
    }
    if (!ok) {
      if (reached || past_stop) left_.push_back(name);
      Line("security file " + name,
           reached ? std::string("not rebuilt: a run stops at its template") : NotReached());
      return true;
    }

    std::string where = Printable(ShownDosName(security_name));
    if (!placement.target_path.empty()) {
      where += " = " + Printable(AbsoluteHostPath(placement.target_path));
    }
    // The same file as an earlier slot's: the run puts that one in place
    // first, and this one then replaces what it made, in the same way.
    std::string same;
    if (const Done* earlier = Earlier(placement); earlier != nullptr) {
      same = " (the file of the slot of " + ShownText(earlier->name) + ", rebuilt again)";
      if (placement.way != ReplacementPlan::Way::kRefused) {
        placement.way = earlier->way == ReplacementPlan::Way::kCreated
                            ? ReplacementPlan::Way::kReplaced
                            : earlier->way;
      }
    }
    const std::string label = "security file " + name;
    std::string way;
    switch (placement.way) {
      case ReplacementPlan::Way::kCreated:
        way = "would be created";
        // From here on the name means this file, in any case, as in a run.
        RememberMadeFile(updater_.disk(), placement.name_path);
        if (file_host::RunsAsSuperuser() && reached) NoteRootOwnership();
        break;
      case ReplacementPlan::Way::kReplaced:
        way = "would be replaced" + (!same.empty() ? same
                                     : file_host::FilesHaveOwners()
                                         ? " (owner " + file_host::AccountName(placement.owner) +
                                               ", mode " + OctalMode(placement.mode) + ", kept)"
                                         : std::string(" (attributes kept)"));
        break;
      case ReplacementPlan::Way::kRewrittenInPlace:
        way = "would be rewritten in place: " + Printable(placement.reason) + same;
        if (reached) NoteSetIdBits(name, placement);
        break;
      case ReplacementPlan::Way::kRefused:
        way = "refused";
        break;
    }
    if (placement.way == ReplacementPlan::Way::kRefused) {
      Line(label, reached ? where + ": refused" : where + ": " + NotReached() + "; refused");
      Finding(announced, name,
              "cannot create security file " + where + ": " + Printable(placement.reason) +
                  "; a run stops there with " + RuntimeError(placement.error) +
                  RefusalAdvice(placement));
      if (reached || past_stop) left_.push_back(name);
      return true;
    }
    if (reached) {
      Line(label, where + ": " + way);
      rebuilt_.push_back(name);
    } else {
      Line(label, where + ": " + NotReached());
      if (past_stop) left_.push_back(name);
    }
    done_.push_back({plan.name, placement.name_path, placement.target_path, placement.device,
                     placement.inode, placement.way});
    return true;
  }

  // What to do about a file the run may not create, with the accounts by
  // name: the one that runs and the one that owns the file.
  static std::string RefusalAdvice(const ReplacementPlan& plan) {
    if (plan.error != kAccessDenied) return {};
    if (!file_host::FilesHaveOwners()) return ": " + std::string(WritableRemedy());
    const std::string runner = file_host::RunnerName();
    if (plan.inode == 0) {
      return ": its directory takes no new file from " + runner +
             ", the account that runs tovrin here; run tovrin as the account that owns the "
             "board's files, or let that account write the directory";
    }
    const std::string owner = file_host::AccountName(plan.owner);
    if (owner != runner) {
      return ": the file belongs to " + owner + " and tovrin runs here as " + runner +
             "; run tovrin as " + owner + ", or give the files to " + runner;
    }
    return ": the file belongs to " + runner + ", which runs tovrin here, but its mode (" +
           OctalMode(plan.mode) +
           ") does not let it write the file; make it writable (chmod "
           "u+w)";
  }

  // Linux clears the set-user-ID bit, and the set-group-ID bit of a file
  // its group may run, whenever anyone but root or the file's owner writes
  // the file: a rewrite in place by another account drops them for good.
  void NoteSetIdBits(const std::string& name, const ReplacementPlan& plan) {
    constexpr unsigned kSetUserId = 04000, kSetGroupId = 02000, kGroupRuns = 00010;
    const bool user_bit = (plan.mode & kSetUserId) != 0;
    const bool group_bit = (plan.mode & (kSetGroupId | kGroupRuns)) == (kSetGroupId | kGroupRuns);
    if (!file_host::FilesHaveOwners() || file_host::RunsAsSuperuser() ||
        (!user_bit && !group_bit)) {
      return;
    }
    const std::string owner = file_host::AccountName(plan.owner);
    const std::string runner = file_host::RunnerName();
    if (owner == runner) return;
    const unsigned dropped = (user_bit ? kSetUserId : 0) | (group_bit ? kSetGroupId : 0);
    const std::string bits = user_bit && group_bit ? "set-user-ID and set-group-ID bits"
                             : user_bit            ? "set-user-ID bit"
                                                   : "set-group-ID bit";
    Warning(name + " (" + Printable(AbsoluteHostPath(plan.target_path)) + "): its " + bits +
            (user_bit && group_bit ? " are" : " is") + " dropped (mode " + OctalMode(plan.mode) +
            " becomes " + OctalMode(plan.mode & ~dropped) + "): it is rewritten in place by " +
            runner + ", not by its owner " + owner +
            ", and Linux clears them when anyone but the owner or root writes a file; run "
            "tovrin as " +
            owner + " to keep them");
  }

  void NoteRootOwnership() {
    // Several files may be due for creation, but the warning concerns the account and is given
    // once.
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
    const std::string& directory = configuration().security_directory.str();
    for (const std::string& name : listed_) {
      if (name.size() >= kSlotWidth) continue;
      const std::string graphics = name + "G";
      bool listed = false;
      for (const std::string& other : listed_) {
        listed = listed || UpperCase(other) == UpperCase(graphics);
      }
      if (listed) continue;
      DosFile file;
      if (file.Open(SecurityFilePath(directory, graphics), kOpenReadOnly, updater_.disk()) != 0) {
        continue;
      }
      const std::string path = file.failure().resolved;
      (void)file.Close();
      Warning(ShownText(ShownDosName(SecurityFilePath(directory, graphics))) + " (" +
              Printable(path) + ") is not on the list: the host shows it in place of " +
              ShownText(name) + " to callers with graphics (ANSI), who see no banner; add " +
              ShownText(graphics) + " to the list with its own template " + ShownText(graphics) +
              ".TMP");
    }
  }

  CheckReport Finish() {
    CheckReport report;
    report.problems = problems_;
    report.configuration_path = configuration_path_;
    report.caller_log_path = caller_log_path_;
    report.problem_texts = problem_texts_;
    report.warning_texts = warning_texts_;
    report.caller_log_cut = caller_log_cut_;
    const bool call_going_on = log_readable_ && final_record_ >= 0 && !finished_;
    const std::string see_also = problems_ > 0 ? std::string("; see also the problem") +
                                                     (problems_ == 1 ? "" : "s") + " above"
                                               : "";
    switch (stop_) {
      case Stop::kConfiguration:
      case Stop::kCallerLog:
      case Stop::kNotACallerLog:
      case Stop::kFile: {
        report.result = CheckResult::kFailing;
        text_ += "result: failing: " + Plural(problems_, "problem", "problems") + " above; ";
        const std::size_t listed = rebuilt_.size() + left_.size();
        if (stop_ != Stop::kFile && !listed_.empty()) {
          text_ += "a run now would rebuild none of " + ShownText(Joined(listed_));
        } else if (listed == 0) {
          text_ += "a run now would rebuild no file";
        } else if (rebuilt_.empty()) {
          text_ += "a run now would rebuild none of " + Joined(left_);
        } else {
          text_ += "a run now would rebuild " + Joined(rebuilt_);
          if (!left_.empty()) text_ += " and not " + Joined(left_);
        }
        break;
      }
      case Stop::kQuiet:
      case Stop::kNone:
        if (call_going_on) {
          // What the watcher waits on: the host is still writing the entry.
          report.result = CheckResult::kWaiting;
          text_ +=
              "result: waiting: the final record of the caller log is not a separator, so a "
              "call is still going on; a run now would " +
              std::string(stop_ == Stop::kQuiet
                              ? "leave every file as it is"
                              : "announce it with its last record so far as the logoff") +
              see_also;
        } else if (stop_ == Stop::kQuiet) {
          report.result = CheckResult::kQuiet;
          if (empty_list_) {
            text_ += "result: quiet: the file list is empty, so a run now would rebuild no file";
          } else if (entry_.fate == EntryFate::kSkipPhrase) {
            text_ += "result: quiet: the newest entry holds " + Quoted(entry_.skip_phrase) +
                     " and is not announced; a run now would leave every file as it is";
          } else {
            text_ +=
                "result: quiet: the newest entry holds no logon line and is not announced; a "
                "run now would leave every file as it is";
          }
        } else {
          report.result = CheckResult::kReady;
          text_ += "result: ready: a run now would rebuild " +
                   std::string(rebuilt_.size() == 1 ? "the " : "all ") +
                   Plural(rebuilt_.size(), "listed file", "listed files") + " (" +
                   Joined(rebuilt_) + ")";
        }
        break;
    }
    text_ += '\n';
    report.text = std::move(text_);
    return report;
  }

  Updater& updater_;
  std::string text_;
  int problems_ = 0;
  Stop stop_ = Stop::kNone;
  std::string stopped_at_;
  std::vector<std::string> listed_;
  bool closed_list_ = false;
  bool empty_list_ = false;
  bool log_opened_ = false;
  bool log_readable_ = false;
  std::int64_t final_record_ = -1;
  bool finished_ = false;
  EntryReading entry_;
  std::vector<Done> done_;
  std::vector<std::string> rebuilt_;
  std::vector<std::string> left_;
  bool root_noted_ = false;
  std::string configuration_path_;
  std::string caller_log_path_;
  std::vector<std::string> problem_texts_;
  std::vector<std::string> warning_texts_;
  std::string caller_log_cut_;
};

}  // namespace

CheckReport CheckBoard() {
  // The stages write their screen into memory, which nobody sees.
  OffScreenBackend backend;
  Console console(backend);
  // Names are looked up as a run looks them up: through the updater's own
  // disk, with its memory of the names found and made.
  auto updater = std::make_unique<Updater>(console);
  return Checker(*updater).Run();
}

}  // namespace tovrin
