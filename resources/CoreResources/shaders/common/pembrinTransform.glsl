#version 100
// Pembrin lens model, in frame coordinates from -1 to 1 on both axes: the lens
// pulls a point at undistorted radius r in to r / (1 + K r^2). UNDISTORT draws
// the camera frame undistorted onto a canvas CANVAS times the frame; without it
// the lens output on that canvas is drawn back through the lens.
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
const float K = 0.18;
const float CANVAS = 1.32;
vec4 sampleInside(vec2 uv) {
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
        return vec4(0.0);
    return texture2D(uniTexture, uv);
}
void main() {
    vec2 p = varTexCoord * 2.0 - 1.0;
#ifdef UNDISTORT
    vec2 undistorted = p * CANVAS;
    vec2 distorted = undistorted / (1.0 + K * dot(undistorted, undistorted));
    gl_FragColor = sampleInside(distorted * 0.5 + 0.5);
#else
    vec2 undistorted = p * (1.0 + K * dot(p, p));
    gl_FragColor = sampleInside(undistorted / CANVAS * 0.5 + 0.5);
#endif
}
#endif
