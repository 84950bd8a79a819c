#version 100
// The depth-dependent terms of the depth guided filter: Y is the disparity
// "depthToDisparityNumerator" / depth of "depthTexture" (with OMBRELS_MATTING the
// matte value itself), R, G, B the colour guide "mainTexture".
// RY_GY: (R*Y, G*Y); BY_Y: (B*Y, Y). Both are read through their transforms, so the
// terms are in the target's coordinates.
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
uniform sampler2D mainTexture;
uniform mat3 mainTextureTransform;
uniform sampler2D depthTexture;
uniform mat3 depthTextureTransform;
uniform float depthToDisparityNumerator;
void main() {
    vec3 c = texture2D(mainTexture, (mainTextureTransform * vec3(varUV, 1.0)).xy).rgb;
    float depth = texture2D(depthTexture, (depthTextureTransform * vec3(varUV, 1.0)).xy).r;
#ifdef OMBRELS_MATTING
    float y = depth;
#else
    float y = clamp(depthToDisparityNumerator * 0.1 / max(depth, 0.001), 0.0, 1.0);
#endif
#ifdef RY_GY
    gl_FragColor = vec4(c.r * y, c.g * y, 0.0, 1.0);
#else
    gl_FragColor = vec4(c.b * y, y, 0.0, 1.0);
#endif
}
#endif
