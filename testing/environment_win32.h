#pragma once

// The POSIX calls on the environment that the shared tests make (setenv,
// unsetenv), for their build on Windows, where the C runtime has
// _putenv_s instead. Included ahead of every test source there by the
// build, so that the tests themselves stay as they are.

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable from the C runtime's environment and
// from the process's.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
