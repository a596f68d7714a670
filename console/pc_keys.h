#pragma once

// The codes the PC keyboard gives the keys that have no character (the
// cursor, editing and function keys): a read gives 0 and then one of these,
// the BIOS's code for the key alone or held with Shift, Ctrl or Alt.

#include <array>

namespace tovrin {

// The PC's scan codes of one key, plain and with each modifier; where the PC
// keyboard gives Shift no code of its own the plain one is repeated.
struct PcKey {
  int plain, shift, ctrl, alt;
};

// The keys of the table, in its order; the function keys follow F1.
enum PcKeyIndex {
  kPcUp,
  kPcDown,
  kPcLeft,
  kPcRight,
  kPcHome,
  kPcEnd,
  kPcPgUp,
  kPcPgDn,
  kPcIns,
  kPcDel,
  kPcF1
};
inline constexpr int kPcFunctionKeys = 12;

inline constexpr std::array<PcKey, kPcF1 + kPcFunctionKeys> kPcKeys = {{
    {72, 72, 141, 152},    // Up
    {80, 80, 145, 160},    // Down
    {75, 75, 115, 155},    // Left
    {77, 77, 116, 157},    // Right
    {71, 71, 119, 151},    // Home
    {79, 79, 117, 159},    // End
    {73, 73, 132, 153},    // PgUp
    {81, 81, 118, 161},    // PgDn
    {82, 82, 146, 162},    // Ins
    {83, 83, 147, 163},    // Del
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
}};

}  // namespace tovrin
