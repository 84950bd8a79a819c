#version 120
// Inpainting: every pixel takes the mean of a ring of the frame drawn so far around it, so
// that small holes and marks are filled from their surroundings. Writes colour only.

#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec2 texture0;
varying vec2 uv;
void main() {
    uv = texture0;
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D vl_ScreenTexture;
uniform vec4 vl_ScreenTextureSize;
varying vec2 uv;
void main() {
    vec2 texel = vl_ScreenTextureSize.z > 0.0 ? vl_ScreenTextureSize.zw : vec2(1.0 / 1280.0, 1.0 / 720.0);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        float angle = float(i) * 0.785398;
        sum += texture2D(vl_ScreenTexture, uv + 3.0 * texel * vec2(cos(angle), sin(angle))).rgb;
    }
    gl_FragColor = vec4(sum / 8.0, 1.0);
}
#endif
