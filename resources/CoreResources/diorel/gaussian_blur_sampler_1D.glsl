#version 100
// One direction of a separable Gaussian blur of "targetTexture": the centre tap
// plus vl_GaussianFilterDataLength - 1 symmetric tap pairs, along x, or along y
// with vl_GaussianFilterVerticalPass.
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
#ifndef vl_GaussianFilterDataLength
#define vl_GaussianFilterDataLength 0
#endif
uniform sampler2D targetTexture;
uniform float gaussianFilterWeights[17];
uniform float gaussianFilterOffsets[17];
void main() {
#ifdef vl_GaussianFilterVerticalPass
    vec2 axis = vec2(0.0, 1.0);
#else
    vec2 axis = vec2(1.0, 0.0);
#endif
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 17; ++i) {
        if (i >= vl_GaussianFilterDataLength)
            break;
        if (i == 0) {
            sum += gaussianFilterWeights[0] * texture2D(targetTexture, varUV);
        } else {
            vec2 offset = axis * gaussianFilterOffsets[i];
            sum += gaussianFilterWeights[i] *
                   (texture2D(targetTexture, varUV + offset) + texture2D(targetTexture, varUV - offset));
        }
    }
    gl_FragColor = sum;
}
#endif
