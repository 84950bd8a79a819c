#version 100
// Writes the depth of "screenTexture" into the depth attachment. When both
// projections are known, the depth is carried from the input camera's
// projection (terms [2][2] and [3][2]) over to the current one.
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
uniform vec2 currentProjectionMatrixTerms;
uniform vec2 inputProjectionMatrixTerms;
void main() {
    float depth = texture2D(screenTexture, (screenTextureTransform * vec3(varUV, 1.0)).xy).r;
    if (inputProjectionMatrixTerms.y != 0.0 && currentProjectionMatrixTerms.y != 0.0) {
        float ndc = depth * 2.0 - 1.0;
        float viewZ = -inputProjectionMatrixTerms.y / (ndc + inputProjectionMatrixTerms.x);
        float current = -currentProjectionMatrixTerms.x - currentProjectionMatrixTerms.y / viewZ;
        depth = clamp(current * 0.5 + 0.5, 0.0, 1.0);
    }
    gl_FragDepth = depth;
    gl_FragColor = vec4(0.0);
}
#endif
