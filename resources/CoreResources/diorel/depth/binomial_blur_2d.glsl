// A binomial blur of "mainTexture" in two dimensions over
// 2 * BINOMIAL_BLUR_RADIUS + 1 taps each way, for radius 2 or 3. The named
// blur files the depth guided filter loads define the radius and include this.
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
// Row 2 * radius of Pascal's triangle over its sum, written out: every weight is
// exact in a float.
float weight(int i) {
#if BINOMIAL_BLUR_RADIUS == 2
    float w[5];
    w[0] = 0.0625;
    w[1] = 0.25;
    w[2] = 0.375;
    w[3] = 0.25;
    w[4] = 0.0625;
#elif BINOMIAL_BLUR_RADIUS == 3
    float w[7];
    w[0] = 0.015625;
    w[1] = 0.09375;
    w[2] = 0.234375;
    w[3] = 0.3125;
    w[4] = 0.234375;
    w[5] = 0.09375;
    w[6] = 0.015625;
#endif
    return w[i];
}
void main() {
    vec4 sum = vec4(0.0);
    for (int y = -BINOMIAL_BLUR_RADIUS; y <= BINOMIAL_BLUR_RADIUS; ++y)
        for (int x = -BINOMIAL_BLUR_RADIUS; x <= BINOMIAL_BLUR_RADIUS; ++x)
            sum += weight(x + BINOMIAL_BLUR_RADIUS) * weight(y + BINOMIAL_BLUR_RADIUS) *
                   texture2D(mainTexture, varUV + vec2(float(x), float(y)) * mainTextureSize.zw);
    gl_FragColor = sum;
}
#endif
