// RGB to packed NV21 / NV12: four 8-bit samples per RGBA texel.
// YPART: the luma of four consecutive pixels of a row (R, G, B, A).
// UVPART: two chroma pairs (the centres of two 2x2 blocks) per texel.
// uniXYStep is the texture step of one source pixel (two for UVPART) along
// the output row; uniWidthAlignmentFactor is 4 * packed width / width.
#include "shaders/converters/yuvBT601.glsl"
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTexPosition;
    gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
vec3 rgbAt(float offset) {
    return texture2D(uniTexture, vTexCoord + uniXYStep * offset).rgb;
}
void main() {
    float texel = floor(gl_FragCoord.x);
#ifdef YPART
    // Pixel 4 * texel + k, measured from this texel's centre on the quad.
    float base = 4.0 * texel + 0.5 - (texel + 0.5) * 4.0 / uniWidthAlignmentFactor;
    gl_FragColor = vec4(lumaOf(rgbAt(base)), lumaOf(rgbAt(base + 1.0)), lumaOf(rgbAt(base + 2.0)),
                        lumaOf(rgbAt(base + 3.0)));
#else
    // Block centres at pixels 4 * texel + 1 and + 3, in steps of two pixels.
    float base = 2.0 * texel + 0.5 - (texel + 0.5) * 2.0 / uniWidthAlignmentFactor;
    gl_FragColor = vec4(orderedChroma(rgbAt(base)), orderedChroma(rgbAt(base + 1.0)));
#endif
}
#endif
