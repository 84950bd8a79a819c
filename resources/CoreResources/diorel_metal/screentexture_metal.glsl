#version 100
// Copies "screenTexture" through "screenTextureTransform" over a texture that OpenGL
// shares with the Metal back end.
#ifdef GL_ES
precision highp float;
#endif
varying vec2 varUV;
#ifdef VERTEX_SHADER
attribute vec2 position;
attribute vec2 texture0;
void main() {
    varUV = texture0;
    gl_Position = vec4(position, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D screenTexture;
uniform mat3 screenTextureTransform;
void main() {
    gl_FragColor = texture2D(screenTexture, (screenTextureTransform * vec3(varUV, 1.0)).xy);
}
#endif
