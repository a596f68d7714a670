#pragma once

// What a Windows console back end needs of the process module beyond
// runtime/process.h: the interrupt and the resize as events that it can
// wait on together with its input, where POSIX polls descriptors.

#include <windows.h>

namespace tovrin {

// A manual-reset event that is set while a Ctrl-C or Ctrl-Break is pending
// (TakeInterrupt resets it); null before the first ProcessEnds.
HANDLE InterruptEvent();

// Leaves the note that the console's size changed, for TakeResize: the
// console tells of a resize through its input, which the back end reads.
void NoteResize();
// Set while a resize is noted and not taken; null before the first
// ProcessEnds.
HANDLE ResizeEvent();

}  // namespace tovrin
