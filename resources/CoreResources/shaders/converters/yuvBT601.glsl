// BT.601 video range (luma 16..235), the same integer coefficients as the
// engine's CPU RGB to NV21 routine, on 0..1 values.
float lumaOf(vec3 c) {
    return dot(c, vec3(66.0, 129.0, 25.0)) / 256.0 + 16.0 / 255.0;
}
// (U, V)
vec2 chromaOf(vec3 c) {
    return vec2(dot(c, vec3(-38.0, -74.0, 112.0)), dot(c, vec3(112.0, -94.0, -18.0))) / 256.0 + 128.0 / 255.0;
}
// The pair in the order of the format define.
vec2 orderedChroma(vec3 c) {
    vec2 uv = chromaOf(c);
#ifdef FORMAT_NV21
    return uv.yx;
#else
    return uv;
#endif
}
