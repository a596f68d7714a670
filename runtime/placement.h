#pragma once

// How a file gets its new content is decided here, once, for every host:
// each host only tells the facts of the file a name leads to and of its
// directory (replacement_host::GatherFacts), and ChoosePlacement turns them
// into a ReplacementPlan. Linux and Windows so give one board the same fate,
// and tovrin --check, which prints the plan, and a run, which carries it
// out, cannot disagree.

#include <cstdint>
#include <string>

#include "runtime/replacement_file.h"

namespace tovrin {

struct PlacementFacts {
  // The host path the name led to, and the file that gets the content: for
  // a symbolic link that stays, the file it finally points to.
  std::string name_path;
  std::string target_path;
  std::string directory;  // the directory of target_path
  // Which directory that is, as the file system tells it: two spellings or
  // two links of one directory are one.
  std::uint64_t directory_device = 0;
  std::uint64_t directory_inode = 0;

  // A failure on the way to the file (a component that is no directory, a
  // loop of links, a missing directory): the DOS error and the reason. The
  // rest of the facts then mean nothing.
  int lookup_error = 0;
  std::string lookup_reason;

  // Whether the account may make a file in the directory; when not, the
  // DOS error a create would meet and why.
  bool directory_writable = false;
  int directory_error = 0;
  std::string directory_reason;

  // The existing file, if there is one.
  bool exists = false;
  enum class Kind { kRegular, kDirectory, kDevice, kOther };
  Kind kind = Kind::kRegular;
  std::string kind_reason;  // for a directory or a device: the host's words for it
  // Opening it for writing, as creating it anew would: 0 or the DOS error,
  // and the host's reason.
  int open_error = 0;
  std::string open_reason;
  std::uint64_t links = 1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // A link that must keep pointing where it does, and so cannot be replaced
  // by a new file (a symbolic link on Windows; POSIX links are followed).
  bool kept_link = false;
  // What a new file must carry: permission bits and owner (POSIX), file
  // attributes (Windows).
  unsigned permission_bits = 0;
  unsigned attributes = 0;
  unsigned owner = 0;
  unsigned group = 0;
  // What of it a new file made by this account could not carry; "" where
  // it can carry all of it. Each says what and why, in the host's terms
  // ("another user (bbs, uid 1001)", "bbs, gid 1001", "the extended
  // attribute security.ima").
  std::string owner_not_kept;
  std::string group_not_kept;
  std::string attribute_not_kept;
  // A sticky directory lets only the file's owner replace it.
  bool sticky_refuses = false;
  // Whether a new file beside the target can get a temporary name now (one
  // free, or a dead run's that this run may take over); when not, why.
  bool temporary_name_available = true;
  std::string temporary_reason;
};

// The way, from the facts alone. kNever (TOVRIN.CFG) never rewrites a file
// in place: a new file takes its place or the replacement is refused.
ReplacementPlan ChoosePlacement(const PlacementFacts& facts, InPlace in_place);

}  // namespace tovrin
