/*
 * Closes a two-part back end once, output half before input half.
 */
#include "console/backend.h"

namespace tovrin {

void SplitBackend::Close(const Screen& screen) {
  if (closed_) return;
  closed_ = true;
  output_->Close(screen);
  input_->Close();
}

}  // namespace tovrin
