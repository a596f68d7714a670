#pragma once

// The replacement's tests reach what a run never asks for: a temporary with
// its name from birth, as on a file system without unnamed files, also where
// the file system has them.

#include "runtime/replacement_file.h"
#include "runtime/replacement_host.h"

namespace tovrin {
namespace testing {

struct ReplacementFileTestAccess {
  static void SetKind(ReplacementFile& file, TemporaryKind kind) {
    file.named_from_birth_ = kind == TemporaryKind::kNamed;
  }
};

}  // namespace testing

// A ReplacementFile whose temporary comes to be as `kind` says.
class ReplacementFileOfKind : public ReplacementFile {
 public:
  explicit ReplacementFileOfKind(TemporaryKind kind, InPlace in_place = InPlace::kNever)
      : ReplacementFile(in_place) {
    testing::ReplacementFileTestAccess::SetKind(*this, kind);
  }
};

}  // namespace tovrin
