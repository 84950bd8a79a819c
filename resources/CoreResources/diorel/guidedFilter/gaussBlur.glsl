#version 100
// A nine-tap Gaussian blur of "texMain" along "blurVector" (in texels).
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
uniform sampler2D texMain;
uniform vec4 texMainSize;
uniform vec2 blurVector;
void main() {
    vec2 step = blurVector * texMainSize.zw;
    vec4 sum = texture2D(texMain, varUV) * 0.2270270;
    sum += (texture2D(texMain, varUV + step) + texture2D(texMain, varUV - step)) * 0.1945946;
    sum += (texture2D(texMain, varUV + 2.0 * step) + texture2D(texMain, varUV - 2.0 * step)) * 0.1216216;
    sum += (texture2D(texMain, varUV + 3.0 * step) + texture2D(texMain, varUV - 3.0 * step)) * 0.0540541;
    sum += (texture2D(texMain, varUV + 4.0 * step) + texture2D(texMain, varUV - 4.0 * step)) * 0.0162162;
    gl_FragColor = sum;
}
#endif
