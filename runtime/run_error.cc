/*
 * Turns a RunError into its one-line report, leaving out the diagnostic.
 */
#include "runtime/run_error.h"

#include <cstdio>

namespace tovrin {

std::string FormatRunErrorReport(const RunError& error) {
  // The longest int still gives only 40 characters, so nothing is cut.
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\n", error.code,
                static_cast<unsigned>(error.site.segment),
                static_cast<unsigned>(error.site.offset));
  return report;
}

}  // namespace tovrin
