#include <sys_once.glsl>
float nested;
