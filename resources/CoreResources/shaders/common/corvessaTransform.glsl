#version 100
// Corvessa lens model: like Pembrin's with a weaker pull, and an image circle of
// RADIUS_FRACTION of the frame's half-diagonal outside which the sensor sees
// nothing. UNDISTORT draws the frame undistorted onto a canvas CANVAS times the
// frame; without it the lens output is drawn back through the lens, and
// RADIUS_FRACTION_INV rescales the image circle to the output.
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
const float K = 0.09;
const float CANVAS = 1.178;
const float HALF_DIAGONAL = 1.41421356;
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
    if (length(distorted) > RADIUS_FRACTION * HALF_DIAGONAL)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = sampleInside(distorted * 0.5 + 0.5);
#else
    vec2 circle = p * RADIUS_FRACTION_INV * RADIUS_FRACTION;
    vec2 undistorted = circle * (1.0 + K * dot(circle, circle));
    gl_FragColor = sampleInside(undistorted / CANVAS * 0.5 + 0.5);
#endif
}
#endif
