#version 100
// A 5x5 binomial blur of "mainTexture" in two dimensions.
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
    float w[5];
    w[0] = 0.0625;
    w[1] = 0.25;
    w[2] = 0.375;
    w[3] = 0.25;
    w[4] = 0.0625;
    return w[i];
}
void main() {
    vec4 sum = vec4(0.0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += weight(x + 2) * weight(y + 2) *
                   texture2D(mainTexture, varUV + vec2(float(x), float(y)) * mainTextureSize.zw);
    gl_FragColor = sum;
}
#endif
