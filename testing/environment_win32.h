#pragma once

// The POSIX calls on the environment that the shared tests make (setenv,
// unsetenv), for their build on Windows, where the C runtime has
// _putenv_s instead. Included ahead of every test source there by the
// build, so that the tests themselves stay as they are.

#include <stdlib.h>
#include <windows.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// A path's own characters (std::filesystem::path::c_str() is wide there),
// as they are: in the C runtime's environment and the process's, which the
// programs read in UTF-16.
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  wchar_t wide_name[64];
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide_name, 64) == 0) return -1;
  return _wputenv_s(wide_name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable from the C runtime's environment and
// from the process's.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
