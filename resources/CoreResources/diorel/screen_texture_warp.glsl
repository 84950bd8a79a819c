#version 100
// Draws "inputTexture" over "screenTexture" through the quad's corners. With
// ENABLE_WARP the screen is sampled displaced by "inputTextureWarp" (offsets in
// 0..1 around 0.5, or signed with USE_FLOAT_WARP), scaled by "inputDenorm".
#ifdef GL_ES
precision highp float;
#endif
varying vec2 varInputUV;
varying vec2 varScreenUV;
#ifdef VERTEX_SHADER
attribute vec2 position;
uniform mat3 meshTransform;
uniform mat3 meshTransformR;
void main() {
    varInputUV = position * 0.5 + 0.5;
    varScreenUV = (meshTransformR * vec3(varInputUV, 1.0)).xy;
    vec3 clip = meshTransform * vec3(position, 1.0);
    gl_Position = vec4(clip.xy / clip.z, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D inputTexture;
uniform sampler2D screenTexture;
uniform vec2 inputDenorm;
#ifdef ENABLE_WARP
uniform sampler2D inputTextureWarp;
#endif
void main() {
    vec2 screenUV = varScreenUV;
#ifdef ENABLE_WARP
    vec2 offset = texture2D(inputTextureWarp, varInputUV).xy;
#ifndef USE_FLOAT_WARP
    offset = offset * 2.0 - 1.0;
#endif
    screenUV += offset * inputDenorm;
#endif
    vec4 drawn = texture2D(inputTexture, varInputUV);
    vec4 screen = texture2D(screenTexture, screenUV);
    gl_FragColor = vec4(mix(screen.rgb, drawn.rgb, drawn.a), 1.0);
}
#endif
