// Desktop GLSL 1.20 has no precision qualifiers: shaders written for both
// ES and desktop keep them, and they mean nothing here.
#ifndef GL_ES
#define lowp
#define mediump
#define highp
#endif
