// The dynamic loader's executable-path query.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the running program's path, NUL-terminated, into buf. Returns 0 on
// success; -1 with the needed size in *bufsize when it does not fit.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

#ifdef __cplusplus
}
#endif
