// A texture over the full-screen quad as RGBY: red, green and blue, and the luma in the
// fourth byte (the trackers' picture read back from a texture).
#include "shaders/converters/yuvBT601.glsl"
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTextureCoord;
    gl_Position = mTransform * vec4(atbCoord, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    vec3 color = texture2D(uniTexture, vTexCoord).rgb;
    gl_FragColor = vec4(color, lumaOf(color));
}
#endif
