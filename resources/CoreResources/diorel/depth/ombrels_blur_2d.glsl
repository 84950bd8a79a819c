#version 100
// A 7x7 binomial blur of "mainTexture" in two dimensions.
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
uniform vec4 mainTextureSize;
float weight(int i) {
    float w[7];
    w[0] = 0.015625;
    w[1] = 0.09375;
    w[2] = 0.234375;
    w[3] = 0.3125;
    w[4] = 0.234375;
    w[5] = 0.09375;
    w[6] = 0.015625;
    return w[i];
}
void main() {
    vec4 sum = vec4(0.0);
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            sum += weight(x + 3) * weight(y + 3) *
                   texture2D(mainTexture, varUV + vec2(float(x), float(y)) * mainTextureSize.zw);
    gl_FragColor = sum;
}
#endif
