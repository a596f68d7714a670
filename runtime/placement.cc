#include "runtime/placement.h"

#include <utility>

#include "runtime/run_error.h"

namespace tovrin {

ReplacementPlan ChoosePlacement(const PlacementFacts& facts, InPlace in_place) {
  using Way = ReplacementPlan::Way;
  ReplacementPlan plan;
  plan.name_path = facts.name_path;
  plan.target_path = facts.target_path;
  plan.directory = facts.directory;
  plan.directory_device = facts.directory_device;
  plan.directory_inode = facts.directory_inode;
  const auto refuse = [&plan](int error, std::string reason) {
    plan.way = Way::kRefused;
    plan.error = error;
    plan.reason = std::move(reason);
    return plan;
  };
  if (facts.lookup_error != 0) return refuse(facts.lookup_error, facts.lookup_reason);

  if (!facts.exists) {
    // A new file needs a directory that takes one, and a name to be made
    // under before it takes the file's.
    if (!facts.directory_writable) return refuse(facts.directory_error, facts.directory_reason);
    if (!facts.temporary_name_available) return refuse(kAccessDenied, facts.temporary_reason);
    plan.way = Way::kCreated;
    return plan;
  }
  switch (facts.kind) {
    case PlacementFacts::Kind::kRegular:
      break;
    case PlacementFacts::Kind::kDirectory:
      return refuse(kAccessDenied, facts.kind_reason);
    case PlacementFacts::Kind::kDevice:
      return refuse(kAccessDenied, facts.kind_reason.empty()
                                       ? std::string("the name is a device's, not a file's")
                                       : facts.kind_reason);
    case PlacementFacts::Kind::kOther:
      return refuse(kAccessDenied, "not a regular file");
  }
  plan.mode = facts.permission_bits;
  plan.attributes = facts.attributes;
  plan.owner = facts.owner;
  plan.group = facts.group;
  plan.links = facts.links;
  plan.device = facts.device;
  plan.inode = facts.inode;
  // Creating the file anew would open it for writing: the replacement is
  // refused exactly where that open is.
  if (facts.open_error != 0) return refuse(facts.open_error, facts.open_reason);

  if (in_place == InPlace::kNever) {
    if (!facts.directory_writable) return refuse(facts.directory_error, facts.directory_reason);
    if (!facts.temporary_name_available) return refuse(kAccessDenied, facts.temporary_reason);
    plan.way = Way::kReplaced;
    return plan;
  }
  // Where no new file can take the old one's place with all that it is,
  // the file itself is rewritten, as the host rewrites its display files.
  std::string why;
  if (facts.links > 1) {
    why = "the file has other names (hard links), which must show it too";
  } else if (facts.kept_link) {
    why = "the name is a symbolic link, which must keep pointing where it does";
  } else if (!facts.directory_writable) {
    why = "the directory cannot be written (" + facts.directory_reason + ")";
  } else if (facts.sticky_refuses) {
    why = "the directory is sticky and the file belongs to another user";
  } else if (!facts.owner_not_kept.empty()) {
    why = "the file belongs to " + facts.owner_not_kept;
  } else if (!facts.group_not_kept.empty()) {
    why = "the file's group (" + facts.group_not_kept + ") is not one of the runner's";
  } else if (!facts.attribute_not_kept.empty()) {
    why = "the file carries " + facts.attribute_not_kept + ", which a new file cannot get";
  } else if (!facts.temporary_name_available) {
    why = facts.temporary_reason;
  }
  plan.way = why.empty() ? Way::kReplaced : Way::kRewrittenInPlace;
  plan.reason = std::move(why);
  return plan;
}

}  // namespace tovrin
