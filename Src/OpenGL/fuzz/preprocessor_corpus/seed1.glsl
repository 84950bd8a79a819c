#version 120
#define A 1
#ifdef VERTEX_SHADER
#include <a.glsl>
#elif defined(X) && (X / 0)
#endif
void main(){}
