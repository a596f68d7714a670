#pragma once

// The places reported by the run-time error stop, one per failing step of
// the updater, each named at one place in the code. kSecurityClose, a file
// not put in place, is thrown by Updater::StopPuttingInPlace for a batch
// whose commit fails and for a file the batch cannot take.

#include <cstdint>

#include "runtime/run_error.h"

namespace tovrin::updater_sites {

constexpr ErrorSite At(std::uint16_t offset) { return ErrorSite{kUpdaterSegment, offset}; }

// Caller file scan.
inline constexpr ErrorSite kCallerSize = At(0x0100);
inline constexpr ErrorSite kCallerBeforeStart = At(0x0101);
inline constexpr ErrorSite kCallerRead = At(0x0102);
inline constexpr ErrorSite kCallerShortRead = At(0x0103);
inline constexpr ErrorSite kCallerClose = At(0x0104);

// Security file rebuild.
inline constexpr ErrorSite kSecurityCreate = At(0x0200);
inline constexpr ErrorSite kTemplateRead = At(0x0201);
inline constexpr ErrorSite kSecurityCopyWrite = At(0x0202);
inline constexpr ErrorSite kTemplateClose = At(0x0203);
inline constexpr ErrorSite kBannerPiece1Write = At(0x0204);
inline constexpr ErrorSite kBannerPiece1Short = At(0x0205);
inline constexpr ErrorSite kBannerPiece2Write = At(0x0206);
inline constexpr ErrorSite kBannerPiece2Short = At(0x0207);
inline constexpr ErrorSite kSecurityClose = At(0x0208);
inline constexpr ErrorSite kSecurityCopyShort = At(0x0209);

}  // namespace tovrin::updater_sites
