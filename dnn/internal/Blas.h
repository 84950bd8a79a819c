#pragma once
// The BLAS routines of the engine (Debian's serial OpenBLAS: no threads).

#include <cblas.h>
