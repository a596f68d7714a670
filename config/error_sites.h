#pragma once

// The places reported by the run-time error stop for the reader of
// TOVRIN.CFG. Each offset is used at exactly one place in the code.

#include <cstdint>

#include "runtime/run_error.h"

namespace tovrin::config_sites {

constexpr ErrorSite At(std::uint16_t offset) { return ErrorSite{kConfigSegment, offset}; }

// Reading TOVRIN.CFG: every line read goes through the one reader.
inline constexpr ErrorSite kConfigurationRead = At(0x0010);
inline constexpr ErrorSite kConfigurationClose = At(0x0011);

}  // namespace tovrin::config_sites
