#version 100
// Tarnwick undistortion through per-eye lookup tables: the red and green of a
// table texel are where, in the eye's camera frame, the undistorted pixel
// comes from; the eye's alignment compensation then moves that point. Without
// RENDER_STEREO the camera frame holds both eyes stacked (eye 0 below) and the
// eye's half is sampled.
#ifdef GL_ES
precision highp float;
#endif
varying vec2 varTexCoord;
#ifdef VERTEX_SHADER
attribute vec2 atbPosition;
void main() {
    // The quad is the unit square; its corners are the texture coordinates.
    varTexCoord = atbPosition;
    gl_Position = vec4(atbPosition * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D uniTexture;
uniform sampler2D leftLutTexture;
uniform sampler2D rightLutTexture;
uniform mat3 leftAlignmentComp;
uniform mat3 rightAlignmentComp;
uniform int frameIndex;
void main() {
    vec2 left = (leftAlignmentComp * vec3(texture2D(leftLutTexture, varTexCoord).rg, 1.0)).xy;
    vec2 right = (rightAlignmentComp * vec3(texture2D(rightLutTexture, varTexCoord).rg, 1.0)).xy;
    vec2 uv = frameIndex == 0 ? left : right;
#if RENDER_STEREO == 0
    uv.y = uv.y * 0.5 + (frameIndex == 0 ? 0.0 : 0.5);
#endif
    gl_FragColor = texture2D(uniTexture, uv);
}
#endif
