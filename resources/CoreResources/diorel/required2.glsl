// Same as required.glsl, for shaders that include it themselves.
#include <required.glsl>
