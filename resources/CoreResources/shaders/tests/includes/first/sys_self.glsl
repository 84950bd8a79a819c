#include <sys_self.glsl>
float self;
