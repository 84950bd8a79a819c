#version 100 vl_convert_to 300 es
// Mip-map statistics of a visual: each texel shows the mip level its texture would be
// sampled at. uniMainTextureSize holds the texture's width, height and whether it is
// sampled with mip maps.
#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec2 texture0;
uniform mat4 vl_ModelViewProjectionMatrix;
varying vec2 varTex0;
void main() {
    varTex0 = texture0;
    gl_Position = vl_ModelViewProjectionMatrix * position;
}
#endif
#ifdef FRAGMENT_SHADER
uniform vec3 uniMainTextureSize;
varying vec2 varTex0;
void main() {
    vec2 texels = varTex0 * uniMainTextureSize.xy;
    float footprint = max(length(dFdx(texels)), length(dFdy(texels)));
    float level = max(log2(max(footprint, 1e-6)), 0.0);
    // Green: one texel per pixel; red: too fine for the screen without mip maps.
    float excess = uniMainTextureSize.z > 0.5 ? 0.0 : clamp(level / 4.0, 0.0, 1.0);
    gl_FragColor = vec4(excess, 1.0 - excess, clamp(level / 8.0, 0.0, 1.0), 1.0);
}
#endif
