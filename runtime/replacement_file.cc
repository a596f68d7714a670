#include "runtime/replacement_file.h"

#include <algorithm>
#include <utility>

#include "runtime/dos_lookup.h"
#include "runtime/placement.h"
#include "runtime/process.h"
#include "runtime/replacement_host.h"
#include "runtime/run_error.h"

namespace tovrin {

// A begun replacement: the plan it goes by (its way turned to in place
// where a step showed that it must), and the new file or the old one open
// for its rewrite with the content it gets.
struct PendingReplacement {
  ReplacementPlan plan;
  InPlace in_place_allowed = InPlace::kNever;
  std::string dos_name;
  replacement_host::NewFile file;  // kCreated, kReplaced
  int target_fd = -1;              // kRewrittenInPlace: the file itself
  std::string content;             // kRewrittenInPlace: all of the new content

  PendingReplacement() = default;
  PendingReplacement(const PendingReplacement&) = delete;
  PendingReplacement& operator=(const PendingReplacement&) = delete;
  ~PendingReplacement() { Release(); }

  bool in_place() const { return plan.way == ReplacementPlan::Way::kRewrittenInPlace; }
  FileFailure Failure(std::string reason) const {
    return {dos_name, AbsoluteHostPath(plan.name_path), std::move(reason)};
  }
  void Release() {
    replacement_host::Discard(&file);
    CloseTarget();
  }
  // 0, or the DOS error of a close that reports a failure (a network file
  // system reports failed writes there).
  int CloseTarget() {
    if (target_fd < 0) return 0;
    return replacement_host::Close(std::exchange(target_fd, -1)).error;
  }
};

namespace {

const std::string kNoPath;

// A step of the commit that fails means the data did not reach the disk: a
// full disk there is a failed write, as a short write is.
int WriteError(const replacement_host::Outcome& outcome) {
  return outcome.disk_full ? kDiskWriteError : outcome.error;
}

}  // namespace

void RemoveUnfinishedReplacements() { replacement_host::RemoveUnfinished(); }

ReplacementPlan PlanReplacementOfPath(const std::string& name_path, InPlace in_place) {
  return ChoosePlacement(replacement_host::GatherFacts(name_path), in_place);
}

ReplacementPlan PlanReplacement(std::string_view dos_name, InPlace in_place, DiskInterface& disk) {
  std::string name_path;
  if (const int error = ResolveDosPath(dos_name, disk, &name_path); error != 0) {
    ReplacementPlan plan;
    const FileFailure failure = UnmappedDriveFailure(dos_name);
    plan.error = error;
    plan.reason = failure.resolved + ": " + failure.reason;
    return plan;
  }
  return PlanReplacementOfPath(name_path, in_place);
}

ReplacementFile::ReplacementFile(InPlace in_place) : in_place_(in_place) {}

ReplacementFile::~ReplacementFile() { Abandon(); }

int ReplacementFile::Begin(std::string_view dos_name) {
  Abandon();
  // The file layer's record of the name serves failure(): the target's name
  // and path, whatever step fails.
  if (const int error = file_.Resolve(dos_name); error != 0) return error;
  return BeginPlanned(PlanReplacementOfPath(file_.host_path(), in_place_));
}

int ReplacementFile::Begin(std::string_view dos_name, const ReplacementPlan& plan) {
  // A name that led nowhere (a drive not mapped) is told as the lookup
  // tells it.
  if (plan.name_path.empty()) return Begin(dos_name);
  Abandon();
  file_.TakeResolvedName(dos_name, plan.name_path);
  return BeginPlanned(plan);
}

int ReplacementFile::BeginPlanned(const ReplacementPlan& plan) {
  using Way = ReplacementPlan::Way;
  if (plan.way == Way::kRefused) return file_.Fail(plan.error, plan.reason);
  auto pending = std::make_unique<PendingReplacement>();
  pending->plan = plan;
  pending->in_place_allowed = in_place_;
  pending->dos_name = file_.dos_name();
  replacement_host::SweepDead(plan);

  if (plan.way != Way::kRewrittenInPlace) {
    const TemporaryKind kind =
        named_from_birth_ ? TemporaryKind::kNamed : TemporaryKind::kUnnamedWherePossible;
    const replacement_host::Outcome made =
        replacement_host::CreateNewFile(plan, kind, in_place_, &pending->file);
    if (made.rewrite_in_place) {
      pending->plan.way = Way::kRewrittenInPlace;
      pending->plan.reason = made.reason;
    } else if (made.failed()) {
      return file_.Fail(made.error, made.reason);
    } else {
      file_.Adopt(std::exchange(pending->file.fd, -1));
    }
  }
  if (pending->in_place()) {
    if (const replacement_host::Outcome opened =
            replacement_host::OpenInPlace(plan.target_path, &pending->target_fd);
        opened.failed()) {
      return file_.Fail(opened.error, opened.reason);
    }
  }
  IgnoreFileSizeSignal();
  pending_ = std::move(pending);
  return 0;
}

int ReplacementFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  if (pending_ && pending_->in_place()) {
    pending_->content.append(static_cast<const char*>(buffer), count);
    *moved = count;
    return 0;
  }
  return file_.Write(buffer, count, moved);
}

int ReplacementFile::Commit(CommitSync sync) {
  ReplacementBatch batch(sync);
  if (const int error = batch.Add(*this); error != 0) return error;
  std::size_t committed = 0;
  const int error = batch.Commit(&committed);
  if (error != 0) file_.Fail(error, batch.failure().reason);
  return error;
}

void ReplacementFile::Abandon() {
  // The new file's descriptor goes with it, so that its name is removed
  // only while it still holds this file.
  if (pending_ && file_.is_open()) pending_->file.fd = file_.Release();
  // What is left open here is abandoned; a failing close changes nothing.
  if (file_.is_open()) (void)file_.Close();
  if (pending_) pending_->Release();
  pending_.reset();
}

ReplacementPlan::Way ReplacementFile::way() const {
  return pending_ ? pending_->plan.way : ReplacementPlan::Way::kRefused;
}

const std::string& ReplacementFile::in_place_reason() const {
  return pending_ && pending_->in_place() ? pending_->plan.reason : kNoPath;
}

const std::string& ReplacementFile::target_path() const {
  return pending_ ? pending_->plan.target_path : kNoPath;
}

const std::string& ReplacementFile::temporary_path() const {
  return pending_ ? pending_->file.path : kNoPath;
}

ReplacementBatch::ReplacementBatch(CommitSync sync, InPlaceNotice notice)
    : sync_(sync), notice_(std::move(notice)) {}

ReplacementBatch::~ReplacementBatch() { Abandon(); }

int ReplacementFile::HandOver(std::unique_ptr<PendingReplacement>* pending) {
  if (!pending_ || (!pending_->in_place() && !file_.is_open())) {
    Abandon();
    return file_.Fail(kInvalidHandle, "the file is not open");
  }
  if (!pending_->in_place()) pending_->file.fd = file_.Release();
  *pending = std::move(pending_);
  return 0;
}

int ReplacementBatch::Add(ReplacementFile& file) {
  std::unique_ptr<PendingReplacement> pending;
  if (const int error = file.HandOver(&pending); error != 0) return error;
  if (pending->in_place()) {
    staged_bytes_ += pending->content.size();
    Announce(pending->plan, pending->plan.reason);
  } else {
    replacement_host::Finish(&pending->file, sync_ == CommitSync::kSyncToDisk);
  }
  entries_.push_back(std::move(pending));
  return 0;
}

bool ReplacementBatch::Holds(const ReplacementPlan& plan) const {
  return std::any_of(entries_.begin(), entries_.end(), [&plan](const auto& entry) {
    const ReplacementPlan& held = entry->plan;
    return held.target_path == plan.target_path ||
           (plan.inode != 0 && held.inode == plan.inode && held.device == plan.device);
  });
}

bool ReplacementBatch::HoldsPath(const std::string& path) const {
  return std::any_of(entries_.begin(), entries_.end(), [&path](const auto& entry) {
    return entry->plan.name_path == path || entry->plan.target_path == path;
  });
}

void ReplacementBatch::Announce(const ReplacementPlan& plan, const std::string& reason) {
  // One directory reached by two spellings or through a link is told once.
  if (plan.directory_inode != 0) {
    const std::pair identity(plan.directory_device, plan.directory_inode);
    if (std::find(announced_.begin(), announced_.end(), identity) != announced_.end()) return;
    announced_.push_back(identity);
  } else {
    const std::string shown = replacement_host::ShownDirectory(plan.directory);
    if (std::find(announced_paths_.begin(), announced_paths_.end(), shown) !=
        announced_paths_.end()) {
      return;
    }
    announced_paths_.push_back(shown);
  }
  if (notice_) notice_(replacement_host::ShownDirectory(plan.directory), reason);
}

int ReplacementBatch::Commit(std::size_t* committed) {
  namespace host = replacement_host;
  const bool sync = sync_ == CommitSync::kSyncToDisk;
  const std::size_t count = entries_.size();
  std::size_t stop = count;  // the first file that failed
  int error = 0;
  const auto fail = [&](std::size_t at, int dos_error, std::string reason) {
    if (at >= stop) return;
    stop = at;
    error = dos_error;
    failure_ = entries_[at]->Failure(std::move(reason));
  };

  // Nothing visible changes yet: each new file's data reaches the disk,
  // and each rewrite in place gets its room.
  for (std::size_t i = 0; i < stop; ++i) {
    PendingReplacement& entry = *entries_[i];
    if (entry.in_place()) {
      if (const host::Outcome room = host::ReserveSpace(entry.target_fd, entry.content.size());
          room.failed()) {
        fail(i, WriteError(room), room.reason);
      }
    } else if (sync) {
      host::Outcome synced = entry.file.write_back;
      if (!synced.failed()) synced = host::WaitForData(entry.file.fd);
      if (synced.failed()) fail(i, WriteError(synced), synced.reason);
    }
  }

  // A rewrite in place, whole under the file's lock: the runs of other
  // nodes that rewrite the same file wait for it, from its first write to
  // its sync, and then write their own content whole. The lock goes with
  // the close, so a file's lock is never held while another's is waited
  // for.
  const auto rewrite = [&](std::size_t i, const auto& write) {
    PendingReplacement& entry = *entries_[i];
    host::Outcome done = host::LockForRewrite(entry.target_fd);
    if (!done.failed()) done = write(entry);
    if (!done.failed() && sync) done = host::WaitForData(entry.target_fd);
    if (done.failed()) {
      fail(i, WriteError(done), done.reason);
      host::Unlock(entry.target_fd);
    } else {
      host::Unlock(entry.target_fd);
      if (const int closed = entry.CloseTarget(); closed != 0) {
        fail(i, closed, "the file could not be closed");
      }
    }
  };

  // In order, each file takes its new content.
  std::vector<std::pair<std::string, std::size_t>> renamed_into;  // directory, first file
  for (std::size_t i = 0; i < stop; ++i) {
    PendingReplacement& entry = *entries_[i];
    if (entry.in_place()) {
      rewrite(i, [](PendingReplacement& e) {
        return host::RewriteInPlace(e.target_fd, e.content, e.plan.mode);
      });
      std::string().swap(entry.content);
      continue;
    }
    const bool may_rewrite = entry.plan.way == ReplacementPlan::Way::kReplaced &&
                             entry.in_place_allowed == InPlace::kWhereNeeded;
    host::Outcome put = host::PutInPlace(&entry.file, entry.plan.target_path, may_rewrite);
    if (put.rewrite_in_place) {
      // Found only now: the file system will not rename over the file, or
      // the new file can have no name. Its new content, whole in the new
      // file, goes into the file itself.
      Announce(entry.plan, put.reason);
      entry.plan.way = ReplacementPlan::Way::kRewrittenInPlace;
      if (const host::Outcome opened = host::OpenInPlace(entry.plan.target_path, &entry.target_fd);
          opened.failed()) {
        fail(i, WriteError(opened), opened.reason);
      } else {
        rewrite(i, [](PendingReplacement& e) {
          return host::CopyInPlace(e.file.fd, e.target_fd, e.plan.mode);
        });
      }
      host::Discard(&entry.file);
      continue;
    }
    if (put.failed()) {
      fail(i, WriteError(put), put.reason);
      continue;
    }
    const auto known = std::find_if(renamed_into.begin(), renamed_into.end(),
                                    [&](const auto& d) { return d.first == entry.plan.directory; });
    if (known == renamed_into.end()) renamed_into.emplace_back(entry.plan.directory, i);
  }

  // What is renamed into place reaches the disk: each directory's renames,
  // with one sync of each directory (the rewrites were synced under their
  // locks).
  const std::size_t placed = stop;
  if (sync) {
    for (const auto& [directory, first] : renamed_into) {
      if (first >= placed) continue;
      if (const host::Outcome synced =
              host::SyncDirectory(directory, entries_[first]->plan.target_path);
          synced.failed()) {
        fail(first, WriteError(synced), synced.reason);
      }
    }
  }
  *committed = stop;
  Abandon();
  return error;
}

void ReplacementBatch::Abandon() {
  for (auto& entry : entries_) entry->Release();
  entries_.clear();
  staged_bytes_ = 0;
}

}  // namespace tovrin
