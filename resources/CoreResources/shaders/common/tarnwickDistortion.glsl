#version 100
// Tarnwick re-distortion: an output point at radius r (frame coordinates from
// -1 to 1) shows the lens output at radius r * (X1 + X2 r + X3 r^2 + X4 r^3 +
// X5 r^4), moved by the stabilisation transform and then by the output's
// texture transform.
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
uniform mat3 uniTextureTransform;
uniform mat3 stabilizationTransform;
void main() {
    vec2 p = varTexCoord * 2.0 - 1.0;
    float r = length(p);
    float scale = Const_X1 + r * (Const_X2 + r * (Const_X3 + r * (Const_X4 + r * Const_X5)));
    vec2 uv = p * scale * 0.5 + 0.5;
    uv = (stabilizationTransform * vec3(uv, 1.0)).xy;
    uv = (uniTextureTransform * vec3(uv, 1.0)).xy;
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = texture2D(uniTexture, uv);
}
#endif
