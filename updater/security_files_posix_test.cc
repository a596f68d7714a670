// Rebuilding the security files: template bytes, banner, progress line,
// the missing-template report, and replacing each file whole or not at all.

#include "updater/security_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "updater/error_sites.h"
#include "updater/updater_fixture_test.h"

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBanner = "L1\r\nL2\r\nL3\r\n\r\n";

class SecurityFilesTest : public UpdaterTest {
 protected:
  void SetUp() override {
    updater_.configuration().security_directory = "GEN";
    UpdaterTestAccess::SetBannerLines(updater_, "L1", "L2", "L3");
  }
  int Update(std::string_view file_list) {
    updater_.configuration().file_list = file_list;
    return RunStage([this] { updater_.UpdateSecurityFiles(); });
  }
  static std::string Bytes(std::size_t count, std::initializer_list<std::size_t> ctrl_z) {
    std::string bytes(count, 'a');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    for (auto at : ctrl_z) bytes[at] = '\x1A';
    return bytes;
  }
};

// A Ctrl-Z is the old end-of-file mark: dropped where it ends a 512-byte
// block or the template, copied anywhere else.
TEST_F(SecurityFilesTest, TemplateBytesAndCtrlZ) {
  struct Case {
    const char* what;
    std::string template_bytes;
    std::string copied;
  };
  const std::string k1000 = Bytes(1000, {100, 511});
  const std::string k1024 = Bytes(1024, {512, 1023});
  const std::string k65536 = Bytes(65536, {65535});
  // Marks at block ends (511, 65535, 66047, 69631) and elsewhere (0, 512,
  // 65536, 69999 is the last byte).
  const std::string k70000 = Bytes(70000, {0, 511, 512, 65535, 65536, 66047, 69631, 69999});
  const std::string k70000_copied = k70000.substr(0, 511) + k70000.substr(512, 65535 - 512) +
                                    k70000.substr(65536, 66047 - 65536) +
                                    k70000.substr(66048, 69631 - 66048) +
                                    k70000.substr(69632, 69999 - 69632);
  const Case kCases[] = {
      {"empty template", "", ""},
      {"ends in Ctrl-Z", "ABCDE\r\n\x1A", "ABCDE\r\n"},
      {"Ctrl-Z at 100 and 511", k1000, k1000.substr(0, 511) + k1000.substr(512)},
      {"two Ctrl-Z at the end", Bytes(100, {98, 99}), Bytes(100, {98, 99}).substr(0, 99)},
      {"block of a single Ctrl-Z", Bytes(513, {512}), Bytes(512, {})},
      {"Ctrl-Z opening a block", k1024, k1024.substr(0, 1023)},
      {"no Ctrl-Z", Bytes(1536, {}), Bytes(1536, {})},
      // Templates longer than one read: the blocks go on counting from the
      // template's start, whatever the size of the reads.
      {"Ctrl-Z ending the first read", k65536, k65536.substr(0, 65535)},
      {"block of a single Ctrl-Z after a full read", Bytes(65537, {65536}), Bytes(65536, {})},
      {"Ctrl-Z in many blocks", k70000, k70000_copied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile("GEN/NEWS.TMP", c.template_bytes);
    ASSERT_EQ(RunStage([this] {
                updater_.RebuildSecurityFile("NEWS    ");
                updater_.CommitSecurityFiles();
              }),
              0);
    EXPECT_EQ(ReadFile("GEN/NEWS"), c.copied + kBanner);
  }
}

TEST_F(SecurityFilesTest, FileListsAndProgressLine) {
  const struct {
    const char* list;
    const char* files;  // the security directory afterwards
    const char* row10;
  } kCases[] = {
      {"*       ", "ABCDEFGH.TMP NEWS.TMP SEC10.TMP", " Updating Text files:"},
      {"       *", "ABCDEFGH.TMP NEWS.TMP SEC10.TMP", " Updating Text files:"},
      {"NEWS    SEC10   *       ", "ABCDEFGH.TMP NEWS NEWS.TMP SEC10 SEC10.TMP",
       " Updating Text files: NEWS SEC10"},
      {"ABCDEFGH       *", "ABCDEFGH ABCDEFGH.TMP NEWS.TMP SEC10.TMP",
       " Updating Text files: ABCDEFGH"},
      {"SEC10   *", "ABCDEFGH.TMP NEWS.TMP SEC10 SEC10.TMP", " Updating Text files: SEC10"},
      {"SEC10   NEW*USERNEWS    ", "ABCDEFGH.TMP NEWS.TMP SEC10 SEC10.TMP",
       " Updating Text files: SEC10"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.list);
    ScopedBoardDirectory board;
    MemoryBackend backend;
    Console console(backend);
    Updater updater(console);
    updater.configuration().security_directory = "GEN";
    updater.configuration().file_list = c.list;
    UpdaterTestAccess::SetBannerLines(updater, "L1", "L2", "L3");
    for (std::string name : {"ABCDEFGH", "NEWS", "SEC10"}) {
      WriteFile("GEN/" + name + ".TMP", name + "\r\n");
    }
    updater.UpdateSecurityFiles();
    EXPECT_EQ(console.screen().RowUtf8(10), c.row10);
    EXPECT_EQ(ListDirectory("GEN"), c.files);
    for (std::string name : {"ABCDEFGH", "NEWS", "SEC10"}) {
      if (Exists("GEN/" + name)) {
        EXPECT_EQ(ReadFile("GEN/" + name), name + "\r\n" + kBanner);
      }
    }
  }
}

TEST_F(SecurityFilesTest, MissingTemplateEndsTheRun) {
  WriteFile("GEN/NEWS.TMP", "news\r\n");
  WriteFile("GEN/WELCOME.TMP", "welcome\r\n");
  for (auto name : {"NEWS", "MISSING", "WELCOME"}) WriteFile(std::string("GEN/") + name, "old");

  EXPECT_EQ(Update("NEWS    MISSING WELCOME *       "), 0);

  EXPECT_EQ(ReadFile("GEN/NEWS"), std::string("news\r\n") + kBanner);
  EXPECT_EQ(ReadFile("GEN/MISSING"), "old");
  EXPECT_EQ(ReadFile("GEN/WELCOME"), "old");
  EXPECT_EQ(ShownRows(),
            "10:  Updating Text files: NEWS\n"
            "12:  You are missing security file:  MISSING\n"
            "14:  Make sure you have MISSING.TMP in GEN\n");
  // The whole slot is written, its filling blank included.
  EXPECT_EQ(Colours(12, 2, 40), std::string(32, 'F') + std::string(8, 'C'));
  EXPECT_EQ(Colours(14, 2, 36), std::string(19, 'F') + std::string(11, 'C') + std::string(6, 'F'));
  EXPECT_EQ(backend_.bells(), 2);
}

// Without a closing slot the list runs into an empty slot, whose template
// cannot exist.
TEST_F(SecurityFilesTest, ListWithoutClosingSlot) {
  WriteFile("GEN/NEWS.TMP", "");
  WriteFile("GEN/.TMP", "");
  EXPECT_EQ(Update("NEWS"), 0);
  EXPECT_EQ(ReadFile("GEN/NEWS"), kBanner);
  EXPECT_EQ(ShownRows(),
            "10:  Updating Text files: NEWS\n"
            "12:  You are missing security file:\n"
            "14:  Make sure you have .TMP in GEN\n");
}

// The directory is used as written: a final backslash gives two in a row.
TEST_F(SecurityFilesTest, DirectoryEndingInBackslash) {
  EXPECT_EQ(SecurityFilePath("C:\\PCB\\GEN\\", "NEWS"), "C:\\PCB\\GEN\\\\NEWS.");
  EXPECT_EQ(TemplatePath("C:\\PCB\\GEN\\", "NEWS    "), "C:\\PCB\\GEN\\\\NEWS    .TMP");
  updater_.configuration().security_directory = "GEN\\";
  WriteFile("GEN/NEWS.TMP", "news");
  EXPECT_EQ(Update("NEWS    *"), 0);
  EXPECT_EQ(ReadFile("GEN/NEWS"), std::string("news") + kBanner);
  EXPECT_EQ(Row(14), "");
}

// A board under dosemu2 has its files in lower case; DOS names match them
// whatever their case, and the existing file is the one replaced.
TEST_F(SecurityFilesTest, NamesMatchFilesOfAnyCase) {
  WriteFile("gen/news.tmp", "news");
  WriteFile("gen/news", "old");
  updater_.configuration().security_directory = "GEN";
  EXPECT_EQ(Update("NEWS    *"), 0);
  EXPECT_EQ(ListDirectory("gen"), "news news.tmp");
  EXPECT_EQ(ReadFile("gen/news"), std::string("news") + kBanner);
}

TEST_F(SecurityFilesTest, PermissionBitsOfReplacedAndNewFiles) {
  WriteFile("GEN/NEWS.TMP", "news");
  WriteFile("GEN/FRESH.TMP", "fresh");
  WriteFile("GEN/NEWS", "old");
  fs::permissions("GEN/NEWS", fs::perms(0640));
  const mode_t mask = umask(0);
  umask(mask);

  EXPECT_EQ(Update("NEWS    FRESH   *"), 0);

  EXPECT_EQ(fs::status("GEN/NEWS").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status("GEN/FRESH").permissions(), fs::perms(0666 & ~mask));
  EXPECT_EQ(ListDirectory("GEN"), "FRESH FRESH.TMP NEWS NEWS.TMP");
}

// The file size limit that a full disk is played with, and what a handler
// of the signal a write past it raises sets it back to: room again.
rlimit room_afterwards{};
void FreeRoom(int) { setrlimit(RLIMIT_FSIZE, &room_afterwards); }

// A disk that fills up in the middle of a rebuild, for good or only for one
// write: the run stops with 101 at the write that fell short, the security
// file the host shows keeps its old content whole, and no temporary file is
// left. A cut template is never followed by the banner and committed.
TEST_F(SecurityFilesTest, FailedRebuildLeavesOldFileWhole) {
  const struct {
    const char* what;
    rlim_t room;      // bytes a file may grow to
    bool room_again;  // the write past it fails, and the limit is gone
    ErrorSite site;
  } kCases[] = {
      {"template copy cut short", 300, false, updater_sites::kSecurityCopyShort},
      {"template copy cut short once", 300, true, updater_sites::kSecurityCopyShort},
      {"second block of the copy cut short once", 513, true, updater_sites::kSecurityCopyShort},
      {"banner piece 1 written short", 600 + 1, false, updater_sites::kBannerPiece1Short},
      {"banner piece 1 written short once", 600 + 1, true, updater_sites::kBannerPiece1Short},
      {"banner piece 2 written short once", 600 + 4 + 3, true, updater_sites::kBannerPiece2Short},
  };
  const std::string template_bytes = Bytes(600, {});
  WriteFile("GEN/NEWS.TMP", template_bytes);
  WriteFile("GEN/NEWS", "old news");
  getrlimit(RLIMIT_FSIZE, &room_afterwards);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto previous_handler = signal(SIGXFSZ, c.room_again ? FreeRoom : SIG_IGN);
    rlimit limited = room_afterwards;
    limited.rlim_cur = c.room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int status = Update("NEWS    *");
    setrlimit(RLIMIT_FSIZE, &room_afterwards);
    signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(status, kDiskWriteError);
    ASSERT_TRUE(error_.has_value());
    EXPECT_EQ(error_->site.segment, kUpdaterSegment);
    EXPECT_EQ(error_->site.offset, c.site.offset);
    EXPECT_EQ(ReadFile("GEN/NEWS"), "old news");
    EXPECT_EQ(ListDirectory("GEN"), "NEWS NEWS.TMP");
    error_.reset();
  }
  // With the room back for good, the same rebuild goes through.
  EXPECT_EQ(Update("NEWS    *"), 0);
  EXPECT_EQ(ReadFile("GEN/NEWS"), template_bytes + kBanner);
}

// A security file that cannot be replaced ends the run as a failed create
// would, with access denied.
TEST_F(SecurityFilesTest, SecurityFileThatCannotBeWritten) {
  WriteFile("GEN/NEWS.TMP", "news");
  fs::create_directories("GEN/NEWS");
  EXPECT_EQ(Update("NEWS    *"), 5);
  EXPECT_TRUE(fs::is_directory("GEN/NEWS"));
  EXPECT_EQ(ListDirectory("GEN"), "NEWS NEWS.TMP");
}

// One DOS name is one file for the whole run, in whatever case the list
// writes it: the file the first slot makes is the one the later slots
// rebuild, each in its turn, and the progress line shows every slot.
TEST_F(SecurityFilesTest, OneNameInSeveralCasesIsOneFile) {
  const struct {
    const char* list;
    const char* template_name;
    const char* files;  // the security directory afterwards
    const char* row10;
  } kCases[] = {
      {"news    NEWS    News    *", "NEWS.TMP", "NEWS.TMP news",
       " Updating Text files: news NEWS News"},
      {"BULL    bull    *", "bull.tmp", "BULL bull.tmp", " Updating Text files: BULL bull"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.list);
    ScopedBoardDirectory board;
    MemoryBackend backend;
    Console console(backend);
    Updater updater(console);
    WriteConfiguration("GEN", "CALLER", c.list, "N", ColourList({}));
    WriteFile("CALLER", CallerLog({"*", "12-19-26 (21:04)  DANA WHITFIELD (28800E) (G) ASHEVILLE",
                                   "12-19-26 (21:23)  DANA WHITFIELD Off Normally", "*"}));
    WriteFile(std::string("GEN/") + c.template_name, "text\r\n");
    updater.Run();
    EXPECT_EQ(console.screen().RowUtf8(10), c.row10);
    EXPECT_EQ(ListDirectory("GEN"), c.files);
  }
}

// Where security files are rewritten in place, standard error says so once
// per directory, with the directory's absolute path and the reason; every
// file gets its content and keeps all its names.
TEST_F(SecurityFilesTest, RewritingInPlaceIsToldOncePerDirectory) {
  for (const char* name : {"10", "20"}) {
    WriteFile(std::string("GEN/") + name + ".TMP", std::string(name) + "\r\n");
    WriteFile(std::string("GEN/") + name, "old");
    WriteFile(std::string("CONF2/") + name, "");
    fs::remove(std::string("CONF2/") + name);
    fs::create_hard_link(std::string("GEN/") + name, std::string("CONF2/") + name);
  }
  ::testing::internal::CaptureStderr();
  const int status = Update("10      20      *");
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(told, "tovrin: rewriting security files in place in " + fs::canonical("GEN").string() +
                      ": the file has other names (hard links), which must show it too\n");
  for (const char* name : {"10", "20"}) {
    for (const char* where : {"GEN/", "CONF2/"}) {
      EXPECT_EQ(ReadFile(std::string(where) + name), std::string(name) + "\r\n" + kBanner);
    }
    EXPECT_EQ(fs::hard_link_count(std::string("GEN/") + name), 2u);
  }
  EXPECT_EQ(Row(10), " Updating Text files: 10 20");
  EXPECT_EQ(ListDirectory("GEN"), "10 10.TMP 20 20.TMP");
}

// A failure at a later file puts the batch in place before the run stops.
// A file of the batch that cannot be put in place is then where the run
// stops, as a run that put each file in place before the next one would;
// the later failure is told after it, not lost. Here the file before is
// rewritten in place, and its room is refused at the commit.
TEST_F(SecurityFilesTest, ALaterFailureIsToldAfterTheBatchsOwn) {
  const struct {
    const char* what;
    const char* list;
    const char* later;  // how the later failure is told
  } kCases[] = {
      {"security file that cannot be made", "10      DIR     *",
       "; also: cannot create security file GEN\\DIR ("},
      {"missing template", "10      MISSING *", "; also: cannot open template GEN\\MISSING.TMP ("},
  };
  WriteFile("GEN/10.TMP", "a template longer than the room left\r\n");
  WriteFile("GEN/DIR.TMP", "dir\r\n");
  fs::create_directories("GEN/DIR");
  WriteFile("GEN/10", "old");
  fs::create_hard_link("GEN/10", "GEN/10.LINK");  // so it is rewritten in place
  getrlimit(RLIMIT_FSIZE, &room_afterwards);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = room_afterwards;
    limited.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ::testing::internal::CaptureStderr();
    const int status = Update(c.list);
    (void)::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &room_afterwards);
    signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(status, kDiskWriteError);
    ASSERT_TRUE(error_.has_value());
    EXPECT_EQ(error_->site.offset, updater_sites::kSecurityClose.offset);
    EXPECT_TRUE(error_->diagnostic.starts_with("cannot replace security file GEN\\10 ("))
        << error_->diagnostic;
    const std::size_t later = error_->diagnostic.find(c.later);
    EXPECT_NE(later, std::string::npos) << error_->diagnostic;
    // Once, and after the batch's own failure.
    EXPECT_EQ(error_->diagnostic.find("; also: "), later) << error_->diagnostic;
    EXPECT_EQ(ReadFile("GEN/10"), "old");
    EXPECT_EQ(Row(10), " Updating Text files:");
    EXPECT_EQ(Row(12), "");
    error_.reset();
  }
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) count += entry->d_name[0] != '.';
    ::closedir(fds);
    --count;  // the listing's own
  }
  return count;
}

// A batch holds a descriptor for each file it holds. With too few for the
// whole list, it puts in place what it has whenever they run short, and
// the run goes on to the end as if it had all it wanted.
TEST_F(SecurityFilesTest, ABatchShortOfDescriptorsCommitsAndGoesOn) {
  std::string list;
  std::vector<std::string> names;
  for (int k = 1; k <= 12; ++k) {
    names.push_back("S" + std::to_string(k));
    list += (names.back() + "        ").substr(0, 8);
    WriteFile("GEN/" + names.back() + ".TMP", names.back() + "\r\n");
    WriteFile("GEN/" + names.back(), "old");
  }
  list += "*";
  const pid_t child = ::fork();
  if (child == 0) {
    // Room for the template, the directory's sync and three files at once.
    const rlim_t room = static_cast<rlim_t>(OpenDescriptors() + 5);
    rlimit limit{room, room};
    const int status = ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? Update(list) : 99;
    ::_exit(status == 0 && Row(10) ==
                               " Updating Text files: S1 S2 S3 S4 S5 S6 S7 S8 S9 S10 "
                               "S11 S12"
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile("GEN/" + name), name + "\r\n" + kBanner) << name;
  }
  EXPECT_EQ(ListDirectory("GEN").find(".tovrin-"), std::string::npos);
}

}  // namespace
}  // namespace tovrin::testing
