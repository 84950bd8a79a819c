#version 100
// Solves the gray guided filter from the local means in "texAb" (mean I, mean p,
// mean I*I, mean I*p) with the regularisation "epsilonSq", applies q = a * I + b
// to the guide "texMain" at the target's resolution and shapes q by the
// mask-processing define with "maskScaleMultiplier".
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
uniform mat3 texMainTransform;
uniform sampler2D texAb;
uniform float epsilonSq;
uniform float maskScaleMultiplier;
void main() {
    vec4 means = texture2D(texAb, varUV);
    float variance = max(means.b - means.r * means.r, 0.0);
    float covariance = means.a - means.r * means.g;
    float a = covariance / (variance + epsilonSq);
    float b = means.g - a * means.r;
    vec3 color = texture2D(texMain, (texMainTransform * vec3(varUV, 1.0)).xy).rgb;
    float q = a * dot(color, vec3(0.299, 0.587, 0.114)) + b;
#if defined(MASK_PROCESSING_SMOOTH_STEP)
    q = smoothstep(0.0, 1.0, q);
#elif defined(MASK_PROCESSING_MULTIPLICATION)
    q = q * maskScaleMultiplier;
#elif defined(MASK_PROCESSING_SCALE)
    q = (q - 0.5) * maskScaleMultiplier + 0.5;
#endif
    q = clamp(q, 0.0, 1.0);
    gl_FragColor = vec4(q, q, q, 1.0);
}
#endif
