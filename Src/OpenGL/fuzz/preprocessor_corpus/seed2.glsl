#define B A
#define A 3
#if B == 3 && -9223372036854775806 - 2 < 0
x\
 y
#else
#include <self.glsl>
#endif
