// The host's texts on Windows: folders as Windows writes them, and the
// commands of cmd and PowerShell.

#include "runtime/host_texts.h"

namespace tovrin {
namespace {

constexpr std::string_view kUpdaterHelp = R"(Usage: tovrin
       tovrin --check
       tovrin --help | --version

Rebuilds the security display files of a PCBoard 14.5 board: each file of
the list in TOVRIN.CFG becomes its template followed by a three-line banner
about the newest caller of the node's caller log. Run it in the node's
configuration folder after every call. Other arguments are ignored.

  --check  tell, line by line, what a run here would use and do now: the
           five values of TOVRIN.CFG, the Windows path of each DOS name, the
           caller log and its newest entry, each template and how each
           security file would be put in place; then what is wrong and what
           to do. Changes nothing. The last line is "result: ready" (status
           0), or "result: quiet", "waiting" or "failing" (status 1).

Reads:   TOVRIN.CFG in the current folder, the caller log named on its
         line 2, the templates NAME.TMP in the security folder (line 1)
Writes:  the security files NAME of the list (line 3), each replaced whole;
         the status screen in the console window

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
         the Windows folder that DOSBox mounts as a DOS drive: with
         set TOVRIN_DRIVE_C=C:\BBS (mount c C:\BBS in dosbox.conf),
         C:\PCB\CALLER is C:\BBS\PCB\CALLER; quotes around the whole value
         and blanks before and after it do not count

A failure is also told on standard error, in one line: what failed, the
DOS name, the Windows path it led to and the system's reason.

Exit status (%ERRORLEVEL% in cmd, $LASTEXITCODE in PowerShell):
  0      files rebuilt, an entry that is not announced, or a failure shown
         on the screen (configuration, caller log, template); --check: a
         run would rebuild every listed file
  1      --check: a run would not rebuild every listed file
  n      the DOS error number of a "Runtime error" report (2 to 152)
  255    interrupted (Ctrl-C or Ctrl-Break)

See tovrin.txt, tovrin-setup.txt and README.txt beside tovrin.exe.
)";

constexpr std::string_view kSetupHelp = R"(Usage: tovrin-setup         ask for the settings
       tovrin-setup a       take them from the board's PCBOARD.DAT
       tovrin-setup --edit  change the TOVRIN.CFG of the current folder
       tovrin-setup --help | --version

Writes TOVRIN.CFG, the configuration of tovrin, in the current folder:
the security folder, the node's caller log, the security files to
rebuild, the multi-node flag and the colours of the banner's 25 words,
chosen on a preview. Run it in a console window of at least 80x25 in the
node's configuration folder. Any argument but a single "a" or --edit asks;
the arguments it does not use are named on standard error.

With --edit each answer starts as the value of the TOVRIN.CFG there, and
Enter keeps it; the names are offered one by one, and Enter at the empty
prompt after them ends the list; the colour editor starts at the file's
colours. A TOVRIN.CFG that is missing or not five lines is refused, and
nothing is written.

Reads:   the keyboard (or, when standard input is no console, its bytes
         as keys); with "a", PCBOARD.DAT in the folder you give and the
         security list file named on its line 32; with --edit, TOVRIN.CFG
Writes:  TOVRIN.CFG, replaced whole when the colour editor ends with Z,
         then names it on standard error

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
         the Windows folder that DOSBox mounts as a DOS drive: with
         set TOVRIN_DRIVE_C=C:\BBS (mount c C:\BBS in dosbox.conf),
         C:\PCB is C:\BBS\PCB; quotes around the whole value and blanks
         before and after it do not count

A failure is also told on standard error, in one line: what failed, the
DOS name, the Windows path it led to and the system's reason.

Exit status (%ERRORLEVEL% in cmd, $LASTEXITCODE in PowerShell):
  0      TOVRIN.CFG written, or a failure shown on the screen (PCBOARD.DAT,
         security list, TOVRIN.CFG)
  n      the DOS error number of a "Runtime error" report (2 to 152)
  255    interrupted (Ctrl-C or Ctrl-Break), or scripted keys that end
         before Z

See tovrin-setup.txt, tovrin.txt and README.txt beside tovrin-setup.exe.
)";

}  // namespace

std::string_view UpdaterHelp() { return kUpdaterHelp; }
std::string_view SetupHelp() { return kSetupHelp; }

// PowerShell's Get-Content reads the lines whole before Set-Content writes
// them back, each ended by CR LF.
std::string LineEndRemedy(std::string_view file) {
  return "powershell -c \"(Get-Content '" + std::string(file) + "') | Set-Content '" +
         std::string(file) + "'\"";
}

std::string CutRemedy(std::string_view file, std::uint64_t size) {
  return "powershell -c \"$f = [IO.File]::OpenWrite('" + std::string(file) + "'); $f.SetLength(" +
         std::to_string(size) + "); $f.Close()\"";
}

std::string_view WritableRemedy() {
  return "clear the read-only attribute (attrib -r), and give the board's account Modify on "
         "the folder (its Properties, Security)";
}

}  // namespace tovrin
