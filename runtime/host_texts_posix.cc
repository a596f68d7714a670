// The host's texts on Linux and the other POSIX systems.

#include "runtime/host_texts.h"

namespace tovrin {
namespace {

constexpr std::string_view kUpdaterHelp = R"(Usage: tovrin
       tovrin --check
       tovrin --help | --version

Rebuilds the security display files of a PCBoard 14.5 board: each file of
the list in TOVRIN.CFG becomes its template followed by a three-line banner
about the newest caller of the node's caller log. Run it in the node's
configuration directory after every call. Other arguments are ignored.

  --check  tell, line by line, what a run here would use and do now: the
           five values of TOVRIN.CFG, the Linux path of each DOS name, the
           caller log and its newest entry, each template and how each
           security file would be put in place; then what is wrong and what
           to do. Changes nothing. The last line is "result: ready" (status
           0), or "result: quiet", "waiting" or "failing" (status 1).

Reads:   TOVRIN.CFG in the current directory, the caller log named on its
         line 2, the templates NAME.TMP in the security directory (line 1)
Writes:  the security files NAME of the list (line 3), each replaced whole;
         the status screen on standard output

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
         the Linux directory of a DOS drive: with TOVRIN_DRIVE_C=/srv/bbs,
         C:\PCB\CALLER is /srv/bbs/PCB/CALLER

A failure is also told on standard error, in one line: what failed, the
DOS name, the Linux path it led to and the system's reason.

Exit status:
  0      files rebuilt, an entry that is not announced, or a failure shown
         on the screen (configuration, caller log, template); --check: a
         run would rebuild every listed file
  1      --check: a run would not rebuild every listed file
  n      the DOS error number of a "Runtime error" report (2 to 152)
  255    interrupted (Ctrl-C)

See tovrin(1) and tovrin-setup(1).
)";

constexpr std::string_view kSetupHelp = R"(Usage: tovrin-setup         ask for the settings
       tovrin-setup a       take them from the board's PCBOARD.DAT
       tovrin-setup --edit  change the TOVRIN.CFG of the current directory
       tovrin-setup --help | --version

Writes TOVRIN.CFG, the configuration of tovrin, in the current directory:
the security directory, the node's caller log, the security files to
rebuild, the multi-node flag and the colours of the banner's 25 words,
chosen on a preview. Run it on a terminal of at least 80x25 in the node's
configuration directory. Any argument but a single "a" or --edit asks;
the arguments it does not use are named on standard error.

With --edit each answer starts as the value of the TOVRIN.CFG there, and
Enter keeps it; the names are offered one by one, and Enter at the empty
prompt after them ends the list; the colour editor starts at the file's
colours. A TOVRIN.CFG that is missing or not five lines is refused, and
nothing is written.

Reads:   the keyboard (or, when standard input is not a terminal, its bytes
         as keys); with "a", PCBOARD.DAT in the directory you give and the
         security list file named on its line 32; with --edit, TOVRIN.CFG
Writes:  TOVRIN.CFG, replaced whole when the colour editor ends with Z,
         then names it on standard error

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
         the Linux directory of a DOS drive: with TOVRIN_DRIVE_C=/srv/bbs,
         C:\PCB is /srv/bbs/PCB

A failure is also told on standard error, in one line: what failed, the
DOS name, the Linux path it led to and the system's reason.

Exit status:
  0      TOVRIN.CFG written, or a failure shown on the screen (PCBOARD.DAT,
         security list, TOVRIN.CFG)
  n      the DOS error number of a "Runtime error" report (2 to 152)
  255    interrupted (Ctrl-C), or scripted keys that end before Z

See tovrin-setup(1) and tovrin(1).
)";

}  // namespace

std::string_view UpdaterHelp() { return kUpdaterHelp; }
std::string_view SetupHelp() { return kSetupHelp; }

std::string LineEndRemedy(std::string_view file) {
  return "unix2dos " + std::string(file) + ", from Debian's dos2unix package";
}

std::string CutRemedy(std::string_view file, std::uint64_t size) {
  return "truncate -s " + std::to_string(size) + " " + std::string(file);
}

std::string_view WritableRemedy() { return "chown the files to the board's account"; }

}  // namespace tovrin
