// tovrin --check: the result, the lines that say what is wrong, and that the
// check and a run agree on every board below.

#include "updater/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testing/as_nobody_posix.h"
#include "updater/updater_fixture_test.h"

namespace tovrin::testing {
namespace {

const std::string kColours = ColourList({11, 11, 11, 11, 11, 14, 11, 14, 11, 10, 14, 10, 11, 14,
                                         11, 11, 14, 14, 14, 11, 14, 14, 11, 14, 14, 15, 15});
const char kLogon[] = "12-19-26 (21:04)  DANA WHITFIELD (28800E) (G) ASHEVILLE, NC";
const char kLogoff[] = "12-19-26 (21:23)  DANA WHITFIELD Off Normally";

// A board of three security files whose newest call has ended.
void LayOutBoard() {
  WriteConfiguration("GEN", "CALLER", "10      20      110     *", "", kColours);
  WriteFile("CALLER", CallerLog({"*", "12-18-26 (08:12)  A (2400) (G) B", "x", "*", kLogon,
                                 "      Caller Number: 48,205", kLogoff, "*"}));
  for (const char* name : {"10", "20", "110"}) {
    WriteFile(std::string("GEN/") + name + ".TMP", std::string("Level ") + name + "\r\n");
  }
}

// Runs the updater on the same board, as main() would: whether it rebuilt
// every listed file with the newest call, logoff included.
bool RunRebuildsAll() {
  const std::string before = ReadFile("GEN/10") + ReadFile("GEN/20") + ReadFile("GEN/110");
  MemoryBackend backend;
  Console console(backend);
  Updater updater(console);
  try {
    updater.Run();
  } catch (const ProgramEnd&) {
    return false;
  } catch (const RunError&) {
    return false;
  }
  for (const char* name : {"10", "20", "110"}) {
    const std::string file = ReadFile(std::string("GEN/") + name);
    if (file.find("DANA WHITFIELD") == std::string::npos ||
        file.find("9:23") == std::string::npos) {
      return false;
    }
  }
  return before != ReadFile("GEN/10") + ReadFile("GEN/20") + ReadFile("GEN/110");
}

std::string LastLine(const std::string& text) {
  const std::size_t end = text.size() - 1;
  return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

class CheckTest : public ::testing::Test {
 protected:
  ScopedBoardDirectory board_;
};

TEST_F(CheckTest, ASoundBoardIsReadyAndTheReportShowsWhatTheRunUses) {
  LayOutBoard();
  const CheckReport report = CheckBoard();
  EXPECT_EQ(report.result, CheckResult::kReady) << report.text;
  EXPECT_EQ(CheckExitStatus(report.result), 0);
  EXPECT_EQ(report.problems, 0);
  const std::string& text = report.text;
  const std::string dir = board_.path();
  for (const std::string& line : std::initializer_list<std::string>{
           "line 1, security directory: \"GEN\"\n",
           "line 2, caller log:         \"CALLER\"\n",
           "line 3, file list:          10 20 110\n",
           "line 4, multi-node flag:    (empty): one node\n",
           "caller log path:            " + dir + "/CALLER\n",
           "caller log:                 readable; 512 bytes: 8 whole records of 64 bytes\n",
           "final record:               record 7, a separator: the last call has ended\n",
           "logon line:                 " + std::string(kLogon) + "\n",
           "last line:                  " + std::string(kLogoff) + "\n",
           "announced as:               The Last User On Was: DANA WHITFIELD from ASHEVILLE, NC\n"
           "                            At 28800 Baud (ARQ) on December 19th 2026\n"
           "                            from 9:04 PM to 9:23 PM\n",
           "template 20:                GEN\\20.TMP = " + dir + "/GEN/20.TMP (found)\n",
           "security file 20:           GEN\\20 = " + dir + "/GEN/20: would be created\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  EXPECT_EQ(LastLine(text),
            "result: ready: a run now would rebuild all 3 listed files (10 20 110)");

  // Once they exist, the files would be replaced, their mode kept.
  ASSERT_TRUE(RunRebuildsAll());
  const std::string again = CheckBoard().text;
  EXPECT_NE(again.find("GEN\\110 = " + dir + "/GEN/110: would be replaced"), std::string::npos)
      << again;
}

// Each board is broken in one way. The check names what is wrong in a line
// of its own, ends on the result that fits, and a run on the same board
// rebuilds every listed file exactly when the check says ready.
TEST_F(CheckTest, NamesWhatIsWrongAndAgreesWithTheRun) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    CheckResult result;
    std::string line;  // a line of the report, or the start of one
    std::string last;  // the start of the result line
  };
  const Case kCases[] = {
      {"lines ended by LF alone",
       [] {
         WriteFile("TOVRIN.CFG", "GEN\nCALLER\n10      20      110     *\n\n" + kColours + "\n");
       },
       CheckResult::kFailing,
       "problem: cannot open caller log: line 2 of TOVRIN.CFG names no file; check line 2 of "
       "TOVRIN.CFG, the drive map and the permissions; the lines of TOVRIN.CFG end with LF "
       "alone, so they read as one line: each must end with CR LF",
       "result: failing: 1 problem above; a run now would rebuild no file"},
      {"only the last line ended by LF alone",
       [] {
         WriteFile("TOVRIN.CFG",
                   "GEN\r\nCALLER\r\n10      20      110     *\r\n\r\n" + kColours + "\n");
       },
       CheckResult::kReady, "warning: line 5 of TOVRIN.CFG holds a line feed that ends no line",
       "result: ready: a run now would rebuild all 3 listed files"},
      {"no TOVRIN.CFG", [] { std::remove("TOVRIN.CFG"); }, CheckResult::kFailing,
       "problem: cannot open TOVRIN.CFG (", "result: failing: 1 problem above"},
      {"security directory on a drive that is not mapped",
       [] { WriteConfiguration("Q:\\GEN", "CALLER", "10      *", "", kColours); },
       CheckResult::kFailing,
       "problem: cannot open template Q:\\GEN\\10.TMP (drive Q: not mapped): set "
       "TOVRIN_DRIVE_Q to the directory of drive Q:",
       "result: failing: 1 problem above; a run now would rebuild none of 10"},
      {"caller log on a drive that is not mapped",
       [] { WriteConfiguration("GEN", "Q:\\CALLER", "10      *", "", kColours); },
       CheckResult::kFailing,
       "problem: cannot open caller log Q:\\CALLER (drive Q: not mapped): set TOVRIN_DRIVE_Q",
       "result: failing: 1 problem above; a run now would rebuild none of 10"},
      {"a missing template", [] { std::remove("GEN/20.TMP"); }, CheckResult::kFailing,
       "problem: cannot open template GEN\\20.TMP (",
       "result: failing: 1 problem above; a run now would rebuild 10 and not 20 110"},
      {"a log cut inside its final separator",
       [] {
         const std::string log = ReadFile("CALLER");
         WriteFile("CALLER", log.substr(0, log.size() - 1));
       },
       CheckResult::kWaiting, "warning: the caller log ends inside a record: 63 bytes after",
       "result: waiting: the final record of the caller log is not a separator"},
      {"a call still going on",
       [] {
         WriteFile("CALLER", ReadFile("CALLER") +
                                 CallerRecord("12-20-26 (08:15)  OLIVE (2400) (G) X") +
                                 CallerRecord("      Caller Number: 48,206") +
                                 CallerRecord("      Caller Security: 10"));
       },
       CheckResult::kWaiting,
       "final record:               record 10, not a separator: a call is still going on",
       "result: waiting: "},
      {"a call whose logon line is not written yet",
       [] {
         WriteFile("CALLER", ReadFile("CALLER") +
                                 CallerRecord("12-20-26 (08:15)  OLIVE (2400) (G) X") +
                                 CallerRecord("      Caller Number: 48,206"));
       },
       CheckResult::kWaiting,
       "announced:                  no: the newest entry of the caller log holds no logon line",
       "result: waiting: the final record of the caller log is not a separator, so a call is "
       "still going on; a run now would leave every file as it is"},
      {"an entry of a separator alone",
       [] { WriteFile("CALLER", ReadFile("CALLER") + CallerRecord("*")); }, CheckResult::kQuiet,
       "announced:                  no: the newest entry of the caller log holds no logon line",
       "result: quiet: the newest entry holds no logon line"},
      {"a file that is not a caller log",
       [] {
         WriteConfiguration("GEN", "PCBOARD.DAT", "10      20      110     *", "", kColours);
         WriteFile("PCBOARD.DAT", std::string("*** PCBoard Version 14.5 data file ***\r\n") +
                                      "C:\\PCB\\GEN\\00\r\n" + std::string(200, 'x') + "\r\n");
       },
       CheckResult::kFailing,
       "problem: the newest entry of the caller log has no date and time where a logon line "
       "has them",
       "result: failing: 1 problem above; a run now would rebuild none of 10 20 110"},
      {"an empty file list", [] { WriteConfiguration("GEN", "CALLER", "*       ", "", kColours); },
       CheckResult::kQuiet, "line 3, file list:          (no names)",
       "result: quiet: the file list is empty, so a run now would rebuild no file"},
      {"two missing templates",
       [] {
         std::remove("GEN/20.TMP");
         std::remove("GEN/110.TMP");
       },
       CheckResult::kFailing, "problem: also: cannot open template GEN\\110.TMP (",
       "result: failing: 2 problems above; a run now would rebuild 10 and not 20 110"},
      {"an entry that is not announced",
       [] {
         WriteFile("CALLER",
                   CallerLog({"*", "12-18-26 (08:12)  TOM HARLAN (Local) (G) HOMETOWN, OH",
                              "12-18-26 (08:40)  TOM HARLAN Off Normally", "*"}));
       },
       CheckResult::kQuiet,
       "announced:                  no: the entry holds \"Local\", which keeps it quiet",
       "result: quiet: the newest entry holds \"Local\""},
      {"a log without an entry", [] { WriteFile("CALLER", CallerLog({"*"})); },
       CheckResult::kFailing, "problem: cannot read caller log CALLER (",
       "result: failing: 1 problem above; a run now would rebuild none of 10 20 110"},
      {"a file list without its closing slot",
       [] { WriteConfiguration("GEN", "CALLER", "10      20      110     ", "", kColours); },
       CheckResult::kFailing,
       "problem: slot 4 of the file list (line 3 of TOVRIN.CFG) holds no name",
       "result: failing: 1 problem above; a run now would rebuild 10 20 110"},
      {"a graphics file that is not on the list", [] { WriteFile("GEN/10G", "ansi\r\n"); },
       CheckResult::kReady, "warning: GEN\\10G (", "result: ready: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScopedBoardDirectory board;
    LayOutBoard();
    c.spoil();
    const CheckReport report = CheckBoard();
    EXPECT_EQ(report.result, c.result) << report.text;
    EXPECT_NE(report.text.find("\n" + c.line), std::string::npos) << report.text;
    EXPECT_EQ(LastLine(report.text).substr(0, c.last.size()), c.last) << report.text;
    EXPECT_EQ(CheckExitStatus(report.result), c.result == CheckResult::kReady ? 0 : 1);
    EXPECT_EQ(RunRebuildsAll(), c.result == CheckResult::kReady) << report.text;
  }
}

TEST_F(CheckTest, TheWayOfAFileTheRunWouldBeRefusedIsAProblem) {
  LayOutBoard();
  WriteFile("GEN/20/inside", "");  // a directory where the security file belongs
  const CheckReport report = CheckBoard();
  EXPECT_EQ(report.result, CheckResult::kFailing);
  EXPECT_NE(report.text.find("security file 20:           GEN\\20 = " + board_.path() +
                             "/GEN/20: refused\n"),
            std::string::npos)
      << report.text;
  EXPECT_NE(report.text.find("problem: cannot create security file GEN\\20 = " + board_.path() +
                             "/GEN/20: Is a directory; a run stops there with Runtime error 005"),
            std::string::npos)
      << report.text;
  EXPECT_EQ(LastLine(report.text),
            "result: failing: 1 problem above; a run now would rebuild 10 and not 20 110");
}

// A file the account that runs may not write: the report names both
// accounts by name, and what to do, as the run would stop there.
TEST_F(CheckTest, ARefusedFileNamesTheAccountThatRunsAndTheOneThatOwnsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out files of other users";
  LayOutBoard();
  WriteFile("GEN/10", "old\r\n");
  WriteFile("GEN/20", "old\r\n");
  ASSERT_EQ(::chmod("GEN/10", 0644), 0);  // root's, which nobody may not write
  ASSERT_EQ(::chown("GEN/20", kNobody, kNobody), 0);
  ASSERT_EQ(::chmod("GEN/20", 0444), 0);  // nobody's own, but not writable
  ASSERT_EQ(::chmod(board_.path().c_str(), 0755), 0);
  const std::string text = AsNobody([] { return CheckBoard().text; });
  EXPECT_NE(text.find("problem: cannot create security file GEN\\10 = " + board_.path() +
                      "/GEN/10: Permission denied; a run stops there with Runtime error 005: "
                      "the file belongs to root and tovrin runs here as nobody; run tovrin as "
                      "root, or give the files to nobody"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("problem: also: cannot create security file GEN\\20 = " + board_.path() +
                      "/GEN/20: Permission denied; a run stops there with Runtime error 005: "
                      "the file belongs to nobody, which runs tovrin here, but its mode (0444)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("problem: also: cannot create security file GEN\\110 = " + board_.path() +
                      "/GEN/110: Permission denied; a run stops there with "
                      "Runtime error 005: its directory takes no new file from nobody"),
            std::string::npos)
      << text;
  EXPECT_EQ(LastLine(text),
            "result: failing: 3 problems above; a run now would rebuild none of 10 20 110");
}

// A set-id file rewritten in place by an account that does not own it
// loses its set-id bits: the check says so before the run drops them.
TEST_F(CheckTest, SetIdBitsARewriteInPlaceDropsAreTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out files of other users";
  LayOutBoard();
  WriteFile("GEN/10", "old\r\n");
  ASSERT_EQ(::chmod("GEN/10", 06776), 0);  // root's, and writable by nobody
  ASSERT_EQ(::chmod(board_.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod("GEN", 0755), 0);  // in place: nobody may not write the directory
  const std::string text = AsNobody([] { return CheckBoard().text; });
  EXPECT_NE(text.find("warning: 10 (" + board_.path() +
                      "/GEN/10): its set-user-ID and set-group-ID bits are dropped (mode 6776 "
                      "becomes 0776): it is rewritten in place by nobody, not by its owner root"),
            std::string::npos)
      << text;
}

// The board's own texts are code page 437: the report shows them in UTF-8,
// so that a terminal and grep read the report as text.
TEST_F(CheckTest, TheBoardsTextsShowInUtf8) {
  LayOutBoard();
  WriteFile("CALLER", CallerLog({"*", "12-19-26 (21:04)  J\x81RGEN M\x94LLER (28800E) (G) K\x94LN",
                                 "12-19-26 (21:23)  J\x81RGEN M\x94LLER Off Normally", "*"}));
  const std::string text = CheckBoard().text;
  EXPECT_NE(text.find("logon line:                 12-19-26 (21:04)  J\xc3\xbcRGEN "
                      "M\xc3\xb6LLER (28800E) (G) K\xc3\xb6LN\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("J\x81RGEN"), std::string::npos) << text;
}

}  // namespace
}  // namespace tovrin::testing
