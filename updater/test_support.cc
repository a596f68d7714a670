/*
 * Gives a test its own directory and builds the DOS-style input the updater reads there.
 * ScopedBoardDirectory has to exist before the file helpers are called with relative names, since
 * those resolve against the current directory it sets. Caller logs and configurations are composed
 * as bytes and written in binary, then Run() drives the updater and ShownRows() turns its screen
 * into text that a test can compare.
 */
#include "updater/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/configuration.h"
#include "runtime/text_file.h"

namespace tovrin::testing {

namespace fs = std::filesystem;

ScopedBoardDirectory::ScopedBoardDirectory() {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "tovrin-updater-XXXXXX").string();
  // mkdtemp fills in the X's inside this buffer, so `pattern` must be writable and holds the real
  // name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
  fs::current_path(path_);
}

ScopedBoardDirectory::~ScopedBoardDirectory() {
  // Leave the directory before deleting it, so that the process is not left in a removed one and
  // later relative paths still resolve.
  fs::current_path(previous_);
  std::error_code ignored;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT returns from this helper only; the calling test runs on after a failed write.
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) { return fs::exists(path); }

std::string ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (auto& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string CallerRecord(std::string_view text) {
  // A lone "*" becomes 62 stars. Other text is padded or cut to 62, so with CR LF a record is
  // always 64 bytes.
  std::string record = text == "*" ? std::string(62, '*') : std::string(text);
  record.resize(62, ' ');
  return record + "\r\n";
}

std::string CallerLog(std::initializer_list<std::string_view> lines) {
  std::string log;
  for (auto line : lines) log += CallerRecord(line);
  return log;
}

std::string ColourList(std::initializer_list<int> colours) {
  std::string list;
  for (int colour : colours) list += ColourField(std::to_string(colour));
  return list;
}

void WriteConfiguration(std::string_view security_directory, std::string_view caller_file,
                        std::string_view file_list, std::string_view multi_node_flag,
                        std::string_view colour_list) {
  WriteFile("TOVRIN.CFG", TextFileBytes({security_directory, caller_file, file_list,
                                         multi_node_flag, colour_list}));
}

int UpdaterTest::Run() {
  return RunStage([this] { updater_.Run(); });
}

std::string UpdaterTest::ShownRows() const {
  std::string rows;
  for (int row = 1; row <= Screen::kRows; ++row) {
    const std::string text = Row(row);
    if (!text.empty()) rows += std::to_string(row) + ": " + text + "\n";
  }
  return rows;
}

}  // namespace tovrin::testing
