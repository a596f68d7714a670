#pragma once

// The places reported by the run-time error stop, one per failing call site
// of the setup utility. Each offset is used at exactly one place in the code.

#include <cstdint>

#include "runtime/run_error.h"

namespace tovrin::setup_sites {

constexpr ErrorSite At(std::uint16_t offset) { return ErrorSite{kSetupSegment, offset}; }

// Board data import: every line read goes through the file's one reader.
inline constexpr ErrorSite kBoardFileRead = At(0x0010);
inline constexpr ErrorSite kBoardFileClose = At(0x0011);
inline constexpr ErrorSite kSecurityListRead = At(0x0020);
inline constexpr ErrorSite kSecurityListClose = At(0x0021);

// Configuration writer. A write the disk takes only in part keeps the place
// it has always been reported at; a write the system refuses has its own.
inline constexpr ErrorSite kConfigurationShortWrite = At(0x0030);
inline constexpr ErrorSite kConfigurationCommit = At(0x0031);
inline constexpr ErrorSite kConfigurationWrite = At(0x0032);

// --edit: the bytes of the TOVRIN.CFG it starts from, looked at as a whole.
inline constexpr ErrorSite kExistingConfigurationRead = At(0x0040);
inline constexpr ErrorSite kExistingConfigurationClose = At(0x0041);

}  // namespace tovrin::setup_sites
