#version 100
// Draws "inputTexture" over "screenTexture" through the quad's corners. Samples of
// "inputTexture" are de-normalised with "inputDenorm" = (scale, offset):
// value = (sample - offset) * scale. With ENABLE_WARP "inputTexture" is sampled
// displaced by "inputTextureWarp": texture-coordinate offsets packed as bytes
// around 127/255, or signed floats with USE_FLOAT_WARP.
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
    vec2 inputUV = varInputUV;
#ifdef ENABLE_WARP
    vec2 offset = texture2D(inputTextureWarp, varInputUV).xy;
#ifndef USE_FLOAT_WARP
    offset -= 127.0 / 255.0;
#endif
    inputUV += offset;
#endif
    vec4 drawn = (texture2D(inputTexture, inputUV) - inputDenorm.y) * inputDenorm.x;
    vec4 screen = texture2D(screenTexture, varScreenUV);
    gl_FragColor = vec4(mix(screen.rgb, drawn.rgb, clamp(drawn.a, 0.0, 1.0)), 1.0);
}
#endif
