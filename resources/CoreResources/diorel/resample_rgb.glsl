#version 100
// Per-pixel terms of the guided filters at the statistics resolution.
// GRAY_SCALE: (I, p, I*I, I*p) of the gray guide "mainTexture" (read through
// "mainTextureTransform") and the mask "segmentationMask". R_G_B, RR_GG_BB and
// RG_RB_GB: the colour guide's channels, their squares and their products.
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
#ifdef GRAY_SCALE
uniform mat3 mainTextureTransform;
uniform sampler2D segmentationMask;
#endif
void main() {
#ifdef GRAY_SCALE
    vec3 color = texture2D(mainTexture, (mainTextureTransform * vec3(varUV, 1.0)).xy).rgb;
    float guide = dot(color, vec3(0.299, 0.587, 0.114));
    float mask = texture2D(segmentationMask, varUV).r;
    gl_FragColor = vec4(guide, mask, guide * guide, guide * mask);
#else
    vec3 c = texture2D(mainTexture, varUV).rgb;
#if defined(RR_GG_BB)
    gl_FragColor = vec4(c * c, 1.0);
#elif defined(RG_RB_GB)
    gl_FragColor = vec4(c.r * c.g, c.r * c.b, c.g * c.b, 1.0);
#else
    gl_FragColor = vec4(c, 1.0);
#endif
#endif
}
#endif
