#version 120
// Writes the depth of the camera picture's depth map into the depth buffer: each texel
// times "depthScale" is a distance from the camera, which the camera's projection turns
// into the depth of that distance. With PACKED_DISPARITY the texels hold the guided
// filter's disparity, "depthToDisparityNumerator" / 10 over the map's value (one byte:
// depth/resample_depth_rgb.glsl), which is turned back into the map's value first.
// The map is read through its texture's transform ("depthTextureTransform"), which turns
// the target's coordinates (from its bottom row, as the quad's) into the map's rows.
// Writes no colour.

varying vec2 uv;

#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec2 texture0;
void main() {
    uv = texture0;
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D depthTexture;
uniform mat3 depthTextureTransform;
uniform float depthScale;
uniform float depthToDisparityNumerator;
uniform mat4 vl_ProjectionMatrix;
void main() {
    float texel = texture2D(depthTexture, (depthTextureTransform * vec3(uv, 1.0)).xy).r;
#ifdef PACKED_DISPARITY
    float distance = depthToDisparityNumerator * 0.1 / max(texel, 1e-6) * depthScale;
#else
    float distance = texel * depthScale;
#endif
    vec4 clip = vl_ProjectionMatrix * vec4(0.0, 0.0, -distance, 1.0);
    float ndc = clip.w != 0.0 ? clip.z / clip.w : 1.0;
    gl_FragDepth = clamp(ndc * 0.5 + 0.5, 0.0, 1.0);
    gl_FragColor = vec4(0.0);
}
#endif
