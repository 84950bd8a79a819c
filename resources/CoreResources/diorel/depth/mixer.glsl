#version 100
// Solves the colour guided filter per pixel from the blurred means of the guide
// (R, G, B), their products and their products with Y, regularised by
// "epsilon", and applies it to the colour texture "mainTexture":
// a = (Sigma + epsilon * U)^-1 * cov(I, Y), b = mean(Y) - a . mean(I), q = a . I + b.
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
uniform sampler2D tex_RY_GY;
uniform sampler2D tex_BY_Y;
uniform sampler2D tex_R_G_B;
uniform sampler2D tex_RR_GG_BB;
uniform sampler2D tex_RG_RB_GB;
uniform float epsilon;

mat3 inverse3(mat3 m) {
    float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2];
    float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2];
    float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2];
    float b01 = a22 * a11 - a12 * a21;
    float b11 = -a22 * a10 + a12 * a20;
    float b21 = a21 * a10 - a11 * a20;
    float det = a00 * b01 + a01 * b11 + a02 * b21;
    return mat3(b01, (-a22 * a01 + a02 * a21), (a12 * a01 - a02 * a11),
                b11, (a22 * a00 - a02 * a20), (-a12 * a00 + a02 * a10),
                b21, (-a21 * a00 + a01 * a20), (a11 * a00 - a01 * a10)) / det;
}

void main() {
    vec3 meanI = texture2D(tex_R_G_B, varUV).rgb;
    vec3 meanII = texture2D(tex_RR_GG_BB, varUV).rgb;
    vec3 meanCross = texture2D(tex_RG_RB_GB, varUV).rgb;
    vec2 ryGy = texture2D(tex_RY_GY, varUV).rg;
    vec2 byY = texture2D(tex_BY_Y, varUV).rg;
    float meanY = byY.g;
    vec3 meanIY = vec3(ryGy, byY.r);
    float rr = meanII.r - meanI.r * meanI.r + epsilon;
    float gg = meanII.g - meanI.g * meanI.g + epsilon;
    float bb = meanII.b - meanI.b * meanI.b + epsilon;
    float rg = meanCross.r - meanI.r * meanI.g;
    float rb = meanCross.g - meanI.r * meanI.b;
    float gb = meanCross.b - meanI.g * meanI.b;
    mat3 sigma = mat3(rr, rg, rb, rg, gg, gb, rb, gb, bb);
    vec3 a = inverse3(sigma) * (meanIY - meanI * meanY);
    float b = meanY - dot(a, meanI);
    float q = clamp(dot(a, texture2D(mainTexture, (mainTextureTransform * vec3(varUV, 1.0)).xy).rgb) + b, 0.0, 1.0);
    gl_FragColor = vec4(q, q, q, 1.0);
}
#endif
