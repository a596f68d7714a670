#pragma once

// tovrin --check: what a run started now in the current directory would
// use and do, told line by line, with what is wrong and what to do about
// it. It goes through the run's own stages (configuration, caller log
// scan, skip phrases, fields, banner) over a screen kept in memory, opens
// the templates as a run does and asks the file layer how each security
// file would be put in place; it writes no file and touches no time stamp.
//
// The report is plain lines of "label: value". Two kinds of line are meant
// for scripts as well as for people:
//
//   caller log path: /srv/bbs/PCB/CALLER
//       the Linux path that line 2 of TOVRIN.CFG resolves to, as it is;
//       printed whenever line 2 names a file on a mapped drive.
//   result: WORD: ...
//       the last line. WORD is one of
//         ready    a run now would rebuild every listed file (status 0);
//         quiet    the newest entry is not announced: a run leaves every
//                  file as it is;
//         waiting  the log's final whole record is not a separator: a call
//                  is still going on (a run now would announce it with its
//                  last record so far as the logoff);
//         failing  something is wrong: see the "problem:" lines.
//       Every result but ready gives status 1.
//
// "problem:" lines name what keeps a run from rebuilding every listed file
// as it should; "warning:" lines what a run does not mind but a caller may.

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

enum class CheckResult { kReady, kQuiet, kWaiting, kFailing };

struct CheckReport {
  std::string text;  // the whole report, a line end after every line
  CheckResult result = CheckResult::kFailing;
  int problems = 0;
  // What a program that starts runs on changes follows, as absolute host
  // paths: TOVRIN.CFG, and the caller log that its line 2 names ("" when
  // the name leads to no file on a mapped drive).
  std::string configuration_path;
  std::string caller_log_path;
  // The "problem:" lines' texts, without the label, in report order; the
  // "warning:" lines' likewise.
  std::vector<std::string> problem_texts;
  std::vector<std::string> warning_texts;
  // When the caller log ends inside a record, the warning that says so ("the
  // caller log ends inside a record: ..."); "" otherwise. A run does not
  // mind, but a log cut so never again gets a separator where the scan
  // looks for it, so a program that waits for the call's end would wait for
  // ever.
  std::string caller_log_cut;
};

inline constexpr std::string_view kCheckOption = "--check";

// The check of the board configured in the current directory.
CheckReport CheckBoard();

// 0 for kReady, 1 for the others.
int CheckExitStatus(CheckResult result);

}  // namespace tovrin
