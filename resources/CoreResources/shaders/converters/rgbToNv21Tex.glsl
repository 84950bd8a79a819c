// RGB to one NV21 / NV12 plane, one sample per texel: YPART writes the luma
// (into every colour channel), UVPART the chroma pair into red and green
// (RENDER_TO_RG) or red and alpha (RENDER_TO_RA).
#include "shaders/converters/yuvBT601.glsl"
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTexPosition;
    gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    vec3 c = texture2D(uniTexture, vTexCoord).rgb;
#ifdef YPART
    float y = lumaOf(c);
    gl_FragColor = vec4(y, y, y, 1.0);
#else
    vec2 pair = orderedChroma(c);
#ifdef RENDER_TO_RA
    gl_FragColor = vec4(pair.x, 0.0, 0.0, pair.y);
#else
    gl_FragColor = vec4(pair.x, pair.y, 0.0, 1.0);
#endif
#endif
}
#endif
