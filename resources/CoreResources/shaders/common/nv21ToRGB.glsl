// NV21 / NV12 to RGBA: a luma texture (red) and a chroma texture whose red and
// green hold the pair in the format's order; BT.601 video range, the inverse
// of the RGB to NV21 converters.
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTexPosition;
    gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    float y = texture2D(uniYTexture, vTexCoord).r;
    vec2 pair = texture2D(uniUVTexture, vTexCoord).rg;
#ifdef FORMAT_NV21
    vec2 uv = pair.yx;
#else
    vec2 uv = pair;
#endif
    float c = 1.164383 * (y - 16.0 / 255.0);
    float d = uv.x - 128.0 / 255.0;
    float e = uv.y - 128.0 / 255.0;
    vec3 rgb = vec3(c + 1.596027 * e, c - 0.391762 * d - 0.812968 * e, c + 2.017232 * d);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
#endif
