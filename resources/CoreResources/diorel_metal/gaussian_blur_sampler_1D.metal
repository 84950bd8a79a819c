#version 450
// One direction of a separable Gaussian blur of "targetTexture": the centre tap
// plus vl_GaussianFilterDataLength - 1 symmetric tap pairs, along x, or along y
// with vl_GaussianFilterVerticalPass.
layout(constant_id = 0) const int vl_GaussianFilterDataLength = 0;
layout(constant_id = 1) const bool vl_GaussianFilterVerticalPass = false;
#ifdef VERTEX_SHADER
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texture0;
layout(location = 0) out vec2 varUV;
// The positions count the target's rows from its first one at y = -1, as OpenGL's
// do; Metal puts y = +1 there.
void main() {
    varUV = texture0;
    gl_Position = vec4(position.x, -position.y, 0.5, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec2 varUV;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 1) uniform FragmentUniforms {
    float gaussianFilterWeights[17];
    float gaussianFilterOffsets[17];
};
layout(binding = 16) uniform texture2D targetTexture;
layout(binding = 32) uniform sampler targetTextureSmplr;
void main() {
    // A branch, not a select of constants: the select would be folded with the default value.
    vec2 axis = vec2(1.0, 0.0);
    if (vl_GaussianFilterVerticalPass)
        axis = vec2(0.0, 1.0);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 17; ++i) {
        if (i >= vl_GaussianFilterDataLength)
            break;
        if (i == 0) {
            sum += gaussianFilterWeights[0] * texture(sampler2D(targetTexture, targetTextureSmplr), varUV);
        } else {
            vec2 offset = axis * gaussianFilterOffsets[i];
            sum += gaussianFilterWeights[i] * (texture(sampler2D(targetTexture, targetTextureSmplr), varUV + offset) +
                                               texture(sampler2D(targetTexture, targetTextureSmplr), varUV - offset));
        }
    }
    fragColor = sum;
}
#endif
