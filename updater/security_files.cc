#include "updater/security_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/dos_lookup.h"
#include "runtime/process.h"
#include "runtime/run_error.h"
#include "runtime/short_string.h"
#include "runtime/write_whole.h"
#include "updater/error_sites.h"
#include "updater/updater.h"

namespace tovrin {
namespace {

constexpr std::string_view kUpdating = "Updating Text files: ";
constexpr std::string_view kMissing = "\a\aYou are missing security file:  ";
constexpr std::string_view kMakeSure = "Make sure you have ";
constexpr std::string_view kCannotWrite = "cannot write security file";
constexpr char kCtrlZ = 0x1A;

// A batch is put in place when it holds this many files (more than a file
// list can name) or this much content kept in memory for rewrites in place.
constexpr std::size_t kMostBatched = 32;
constexpr std::size_t kMostStaged = 1 << 20;

}  // namespace

void TellRewrittenInPlace(const std::string& directory, const std::string& reason) {
  std::string line = "tovrin: rewriting security files in place in ";
  for (char c : directory + ": " + reason) {
    line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

std::string SecurityFilePath(std::string_view directory, std::string_view name) {
  ShortString<255> path(directory);
  path += "\\";
  path += name;
  path += ".";
  return path.str();
}

std::string TemplatePath(std::string_view directory, std::string_view slot) {
  ShortString<255> path(directory);
  path += "\\";
  path += slot;
  // Upper case as the host names its templates, so the name matches the
  // file at once instead of through a case-blind search of the directory.
  path += ".TMP";
  return path.str();
}

std::size_t DropEndOfFileMarks(char* bytes, std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t start = 0; start < count; start += kTemplateBlockSize) {
    std::size_t length = std::min(kTemplateBlockSize, count - start);
    if (bytes[start + length - 1] == kCtrlZ) --length;
    if (kept != start) std::memmove(bytes + kept, bytes + start, length);
    kept += length;
  }
  return kept;
}

void CopyTemplate(DosFile& source, ReplacementFile& target, char* buffer, std::size_t size) {
  for (;;) {
    // A read stops short of `size` only at the template's end.
    std::size_t read = 0;
    if (int error = source.Read(buffer, size, &read); error != 0) {
      throw RunError{error, updater_sites::kTemplateRead,
                     DescribeFailure("cannot read template", source.failure())};
    }
    const std::size_t kept = DropEndOfFileMarks(buffer, read);
    WriteWholeOrStop(target, std::string_view(buffer, kept), kCannotWrite,
                     updater_sites::kSecurityCopyWrite, updater_sites::kSecurityCopyShort);
    if (read < size) return;
  }
}

void Updater::UpdateSecurityFiles() {
  console_.PlaceCursor(2, 10);
  console_.SetColour(kLightGreen);
  console_.Write(kUpdating);
  for (int k = 1;; ++k) {
    const ShortString<8> slot(FileListSlot(configuration_.file_list, k));
    if (IsClosingSlot(slot)) break;
    RebuildSecurityFile(slot);
  }
  CommitSecurityFiles();
}

void Updater::CommitSecurityFiles() { CommitBeforeStop({}); }

void Updater::CommitBeforeStop(std::string_view later_failure) {
  std::size_t committed = 0;
  const int error = batch_.Commit(&committed);
  const std::vector<std::string> names = std::move(batch_names_);
  batch_names_.clear();
  // A name is shown only once its file is in place.
  for (std::size_t i = 0; i < committed; ++i) {
    console_.SetColour(kWhite);
    console_.Write(names[i]);
    console_.Write(' ');
  }
  if (error != 0) StopPuttingInPlace(error, batch_.failure(), later_failure);
}

void Updater::StopPuttingInPlace(int error, const FileFailure& failure,
                                 std::string_view later_failure) {
  std::string diagnostic = DescribeFailure("cannot replace security file", failure);
  if (!later_failure.empty()) {
    diagnostic += "; also: ";
    diagnostic += later_failure;
  }
  throw RunError{error, updater_sites::kSecurityClose, std::move(diagnostic)};
}

void Updater::RebuildSecurityFile(const ShortString<8>& slot) {
  try {
    RebuildIntoBatch(slot);
  } catch (const RunError& error) {
    // The run stops at this file as it would have had each file been put
    // in place on its own: the ones before it are in place and shown. An
    // earlier file that cannot be put in place is where such a run stops
    // first; this file's failure is then told after it, not lost.
    CommitBeforeStop(error.diagnostic);
    throw;
  }
  if (batch_.size() >= kMostBatched || batch_.staged_bytes() >= kMostStaged) {
    CommitSecurityFiles();
  }
}

Updater::SlotPlan Updater::PlanSecurityFile(const ShortString<8>& slot, DosFile* source) {
  SlotPlan plan;
  plan.name = SlotName(slot);
  const std::string& directory = configuration_.security_directory.str();
  // Named without the blanks that fill up the slot, which are no part of
  // the file's name.
  std::string_view base = slot.view();
  while (base.ends_with(' ')) base.remove_suffix(1);
  plan.template_name = TemplatePath(directory, base);
  // A name of blanks only (a list without closing slot runs into empty
  // slots) has no base name, and no such template can exist.
  if (plan.name.empty()) {
    plan.template_error = kFileNotFound;
    plan.template_failure = {"", "",
                             "a slot of the file list (line 3 of TOVRIN.CFG) holds no name; end "
                             "the list with a slot of *"};
    return plan;
  }
  plan.template_error = source->Open(TemplatePath(directory, slot), kOpenReadOnly, names_);
  plan.template_failure = source->failure();
  plan.template_failure.dos_name = plan.template_name;
  if (plan.template_error != 0) return plan;
  plan.security_name = SecurityFilePath(directory, plan.name);
  plan.placement = PlanReplacement(plan.security_name, InPlace::kWhereNeeded, names_);
  return plan;
}

void Updater::RebuildIntoBatch(const ShortString<8>& slot) {
  const std::string& directory = configuration_.security_directory.str();
  // The files are rebuilt as one after another in list order: a template
  // that an earlier slot's security file is (a list "B.TMP B") is read once
  // that file is in place.
  if (std::string template_path;
      batch_.size() > 0 &&
      ResolveDosPath(TemplatePath(directory, slot), names_, &template_path) == 0 &&
      batch_.HoldsPath(template_path)) {
    CommitSecurityFiles();
  }
  DosFile source;
  SlotPlan plan = PlanSecurityFile(slot, &source);
  // The batch holds a descriptor for each file it holds: where they run
  // short, it is put in place to make room.
  if (plan.template_error == kTooManyOpenFiles && batch_.size() > 0) {
    CommitSecurityFiles();
    plan = PlanSecurityFile(slot, &source);
  }
  if (plan.template_error != 0) {
    ReportMissingTemplate(slot, plan.name, plan.template_failure);
  }
  // A name the batch holds already (the same file under another name or
  // case): the earlier content goes in place first.
  if (batch_.Holds(plan.placement)) {
    CommitSecurityFiles();
    plan.placement = PlanReplacement(plan.security_name, InPlace::kWhereNeeded, names_);
  }

  // The new content goes into a new file that takes the security file's
  // place only when whole and on the disk, so that callers see the old file
  // or the new one; or, where no new file can take its place with all that
  // it is, into the security file itself once the content is whole, one
  // run at a time: the file is whole once the runs end, though a caller
  // shown it during the rewrite may see a part, as with the host's own.
  ReplacementFile target(InPlace::kWhereNeeded);
  int begun = BeginSecurityFile(target, plan.security_name, plan.placement);
  if (begun == kTooManyOpenFiles && batch_.size() > 0) {
    CommitSecurityFiles();
    begun = BeginSecurityFile(target, plan.security_name,
                              PlanReplacement(plan.security_name, InPlace::kWhereNeeded, names_));
  }
  if (begun != 0) {
    throw RunError{begun, updater_sites::kSecurityCreate,
                   DescribeFailure("cannot create security file", target.failure())};
  }
  CopyTemplate(source, target, copy_buffer_, kCopyBufferSize);
  if (int error = source.Close(); error != 0) {
    throw RunError{error, updater_sites::kTemplateClose,
                   DescribeFailure("cannot close template", source.failure())};
  }

  ShortString<255> piece1(banner_[0]);
  piece1 += "\r\n";
  ShortString<255> piece2(banner_[1]);
  piece2 += "\r\n";
  piece2 += banner_[2];
  piece2 += "\r\n\r\n";
  WriteWholeOrStop(target, piece1.str(), kCannotWrite, updater_sites::kBannerPiece1Write,
                   updater_sites::kBannerPiece1Short);
  WriteWholeOrStop(target, piece2.str(), kCannotWrite, updater_sites::kBannerPiece2Write,
                   updater_sites::kBannerPiece2Short);
  if (int error = batch_.Add(target); error != 0) StopPuttingInPlace(error, target.failure(), {});
  batch_names_.push_back(plan.name);
}

int Updater::BeginSecurityFile(ReplacementFile& target, const std::string& security_name,
                               const ReplacementPlan& placement) {
  // From now on the name means this file, in any case, also while it does
  // not exist yet.
  if (placement.way == ReplacementPlan::Way::kCreated)
    RememberMadeFile(names_, placement.name_path);
  return target.Begin(security_name, placement);
}

void Updater::ReportMissingTemplate(std::string_view slot, std::string_view name,
                                    const FileFailure& failure) {
  // The run ends here as it would have had each file been put in place on
  // its own: the ones before it are in place and shown first (and where
  // one of them cannot be, the run stops there, telling this one after it).
  CommitBeforeStop(DescribeFailure("cannot open template", failure));
  console_.PlaceCursor(2, 12);
  console_.SetColour(kWhite);
  console_.Write(kMissing);
  console_.SetColour(kLightRed);
  console_.Write(slot);
  console_.WriteLineEnd();
  console_.PlaceCursor(2, 14);
  console_.SetColour(kWhite);
  console_.Write(kMakeSure);
  console_.SetColour(kLightRed);
  console_.Write(name);
  console_.Write(".TMP");
  console_.SetColour(kWhite);
  console_.Write(" in ");
  console_.Write(configuration_.security_directory);
  console_.WriteLineEnd();
  // This slot's file and those after it keep what they hold: the line says
  // which, as the screen does not.
  std::string left;
  // The first slot like this one is where the run stopped (a run that has
  // come this far has rebuilt the same name from an earlier slot before).
  const int past_list = static_cast<int>(configuration_.file_list.size() / kSlotWidth) + 2;
  int k = 1;
  while (k < past_list && FileListSlot(configuration_.file_list, k) != slot) ++k;
  for (; k < past_list; ++k) {
    const std::string later = FileListSlot(configuration_.file_list, k);
    if (later.empty() || IsClosingSlot(later)) break;
    const std::string later_name = SlotName(later);
    if (later_name.empty()) continue;
    left += left.empty() ? "; not rebuilt: " : " ";
    left += later_name;
  }
  throw ProgramEnd{0, DescribeFailure("cannot open template", failure) + left};
}

}  // namespace tovrin
