// The way a file gets its new content, decided from the facts alone: the
// same facts give the same way on every host.

#include "runtime/placement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/run_error.h"

namespace tovrin {
namespace {

using Way = ReplacementPlan::Way;

PlacementFacts ExistingFile() {
  PlacementFacts facts;
  facts.name_path = facts.target_path = "GEN/10";
  facts.directory = "GEN";
  facts.directory_writable = true;
  facts.exists = true;
  facts.permission_bits = 0644;
  facts.owner = 1001;
  facts.inode = 7;
  return facts;
}

TEST(PlacementTest, TheFactsDecideTheWay) {
  struct Case {
    const char* what;
    std::function<void(PlacementFacts&)> facts;
    Way way;           // for the security files
    Way never_way;     // for TOVRIN.CFG, never rewritten in place
    std::string text;  // the plan's reason, or its start
  };
  const Case kCases[] = {
      {"a file a new one can replace", [](PlacementFacts&) {}, Way::kReplaced, Way::kReplaced, ""},
      {"no file yet", [](PlacementFacts& f) { f.exists = false; }, Way::kCreated, Way::kCreated,
       ""},
      {"no file yet, and a directory that takes none",
       [](PlacementFacts& f) {
         f.exists = false;
         f.directory_writable = false;
         f.directory_error = kAccessDenied;
         f.directory_reason = "Permission denied";
       },
       Way::kRefused, Way::kRefused, "Permission denied"},
      {"an existing file in a directory that takes no new file",
       [](PlacementFacts& f) {
         f.directory_writable = false;
         f.directory_error = kAccessDenied;
         f.directory_reason = "Permission denied";
       },
       Way::kRewrittenInPlace, Way::kRefused,
       "the directory cannot be written (Permission denied)"},
      {"a way that is lost",
       [](PlacementFacts& f) {
         f.lookup_error = kPathNotFound;
         f.lookup_reason = "Not a directory";
       },
       Way::kRefused, Way::kRefused, "Not a directory"},
      {"a directory of that name",
       [](PlacementFacts& f) {
         f.kind = PlacementFacts::Kind::kDirectory;
         f.kind_reason = "Is a directory";
       },
       Way::kRefused, Way::kRefused, "Is a directory"},
      {"a device", [](PlacementFacts& f) { f.kind = PlacementFacts::Kind::kDevice; }, Way::kRefused,
       Way::kRefused, "the name is a device's, not a file's"},
      {"a file that cannot be opened for writing",
       [](PlacementFacts& f) {
         f.open_error = kAccessDenied;
         f.open_reason = "Permission denied";
       },
       Way::kRefused, Way::kRefused, "Permission denied"},
      {"hard links", [](PlacementFacts& f) { f.links = 2; }, Way::kRewrittenInPlace, Way::kReplaced,
       "the file has other names (hard links)"},
      {"a link that must stay", [](PlacementFacts& f) { f.kept_link = true; },
       Way::kRewrittenInPlace, Way::kReplaced, "the name is a symbolic link"},
      {"a sticky directory", [](PlacementFacts& f) { f.sticky_refuses = true; },
       Way::kRewrittenInPlace, Way::kReplaced, "the directory is sticky"},
      {"another user's file",
       [](PlacementFacts& f) { f.owner_not_kept = "another user (bbs, uid 1001)"; },
       Way::kRewrittenInPlace, Way::kReplaced, "the file belongs to another user (bbs, uid 1001)"},
      {"a group that is not the runner's",
       [](PlacementFacts& f) { f.group_not_kept = "bbs, gid 1001"; }, Way::kRewrittenInPlace,
       Way::kReplaced, "the file's group (bbs, gid 1001) is not one of the runner's"},
      {"an attribute a new file cannot get",
       [](PlacementFacts& f) { f.attribute_not_kept = "the extended attribute security.x"; },
       Way::kRewrittenInPlace, Way::kReplaced,
       "the file carries the extended attribute security.x, which a new file cannot get"},
      {"no temporary name to be had",
       [](PlacementFacts& f) {
         f.temporary_name_available = false;
         f.temporary_reason = "every temporary name is taken";
       },
       Way::kRewrittenInPlace, Way::kRefused, "every temporary name is taken"},
      {"no file yet, and no temporary name to be had",
       [](PlacementFacts& f) {
         f.exists = false;
         f.temporary_name_available = false;
         f.temporary_reason = "every temporary name is taken";
       },
       Way::kRefused, Way::kRefused, "every temporary name is taken"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PlacementFacts facts = ExistingFile();
    c.facts(facts);
    const ReplacementPlan plan = ChoosePlacement(facts, InPlace::kWhereNeeded);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.reason.substr(0, c.text.size()), c.text);
    EXPECT_EQ(ChoosePlacement(facts, InPlace::kNever).way, c.never_way);
    if (plan.way == Way::kRefused) {
      EXPECT_NE(plan.error, 0);
    }
  }
}

TEST(PlacementTest, TheExistingFileIsWhatTheNewOneMustBe) {
  PlacementFacts facts = ExistingFile();
  facts.permission_bits = 04640;
  facts.attributes = 0x21;
  facts.group = 20;
  facts.directory_device = 3;
  facts.directory_inode = 9;
  const ReplacementPlan plan = ChoosePlacement(facts, InPlace::kWhereNeeded);
  EXPECT_EQ(plan.mode, 04640u);
  EXPECT_EQ(plan.attributes, 0x21u);
  EXPECT_EQ(plan.owner, 1001u);
  EXPECT_EQ(plan.group, 20u);
  EXPECT_EQ(plan.inode, 7u);
  EXPECT_EQ(plan.directory_device, 3u);
  EXPECT_EQ(plan.directory_inode, 9u);
}

}  // namespace
}  // namespace tovrin
