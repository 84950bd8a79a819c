#version 450
// Particles drawn with a kit material: up to four texture stages, each combining its
// texture with the colour so far or the vertex colour as the kit's codes say. Arguments:
// 0 the vertex colour, 1 the result of the stages before, 2 the stage's texture.
// Operations: 1 keeps the result so far, 2 takes argument 1, 3 argument 2, 4 their
// product, 5 and 6 twice and four times it, 7 their sum; others the product.
layout(constant_id = 0) const int NUM_STAGES = 0;
layout(constant_id = 1) const int NUM_COLORS = 0;
layout(constant_id = 2) const int ALPHATEST = 0;
#ifdef VERTEX_SHADER
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 inputTextureCoordinate0;
layout(location = 3) in vec2 inputTextureCoordinate1;
layout(location = 4) in vec2 inputTextureCoordinate2;
layout(location = 5) in vec2 inputTextureCoordinate3;
layout(location = 0) out vec4 vertexColor;
layout(location = 1) out vec2 uv0;
layout(location = 2) out vec2 uv1;
layout(location = 3) out vec2 uv2;
layout(location = 4) out vec2 uv3;
layout(std140, binding = 0) uniform VertexUniforms {
    mat4 vl_ModelViewProjectionMatrix;
};
void main() {
    vertexColor = vec4(1.0);
    if (NUM_COLORS > 0)
        vertexColor = color;
    uv0 = inputTextureCoordinate0;
    uv1 = inputTextureCoordinate1;
    uv2 = inputTextureCoordinate2;
    uv3 = inputTextureCoordinate3;
    gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}
#endif
#ifdef FRAGMENT_SHADER
layout(constant_id = 10) const int STAGE0_RGB_OP = 0;
layout(constant_id = 11) const int STAGE0_RGB_ARG1 = 0;
layout(constant_id = 12) const int STAGE0_RGB_ARG2 = 0;
layout(constant_id = 13) const int STAGE0_ALPHA_OP = 0;
layout(constant_id = 14) const int STAGE0_ALPHA_ARG1 = 0;
layout(constant_id = 15) const int STAGE0_ALPHA_ARG2 = 0;
layout(constant_id = 20) const int STAGE1_RGB_OP = 0;
layout(constant_id = 21) const int STAGE1_RGB_ARG1 = 0;
layout(constant_id = 22) const int STAGE1_RGB_ARG2 = 0;
layout(constant_id = 23) const int STAGE1_ALPHA_OP = 0;
layout(constant_id = 24) const int STAGE1_ALPHA_ARG1 = 0;
layout(constant_id = 25) const int STAGE1_ALPHA_ARG2 = 0;
layout(constant_id = 30) const int STAGE2_RGB_OP = 0;
layout(constant_id = 31) const int STAGE2_RGB_ARG1 = 0;
layout(constant_id = 32) const int STAGE2_RGB_ARG2 = 0;
layout(constant_id = 33) const int STAGE2_ALPHA_OP = 0;
layout(constant_id = 34) const int STAGE2_ALPHA_ARG1 = 0;
layout(constant_id = 35) const int STAGE2_ALPHA_ARG2 = 0;
layout(constant_id = 40) const int STAGE3_RGB_OP = 0;
layout(constant_id = 41) const int STAGE3_RGB_ARG1 = 0;
layout(constant_id = 42) const int STAGE3_RGB_ARG2 = 0;
layout(constant_id = 43) const int STAGE3_ALPHA_OP = 0;
layout(constant_id = 44) const int STAGE3_ALPHA_ARG1 = 0;
layout(constant_id = 45) const int STAGE3_ALPHA_ARG2 = 0;
layout(location = 0) in vec4 vertexColor;
layout(location = 1) in vec2 uv0;
layout(location = 2) in vec2 uv1;
layout(location = 3) in vec2 uv2;
layout(location = 4) in vec2 uv3;
layout(location = 0) out vec4 fragColor;
layout(binding = 16) uniform texture2D texture0;
layout(binding = 32) uniform sampler texture0Smplr;
layout(binding = 17) uniform texture2D texture1;
layout(binding = 33) uniform sampler texture1Smplr;
layout(binding = 18) uniform texture2D texture2;
layout(binding = 34) uniform sampler texture2Smplr;
layout(binding = 19) uniform texture2D texture3;
layout(binding = 35) uniform sampler texture3Smplr;

vec4 argument(int code, vec4 current, vec4 texel) {
    if (code == 2)
        return texel;
    if (code == 1)
        return current;
    return vertexColor;
}

vec4 combine(int operation, vec4 a, vec4 b, vec4 current) {
    if (operation == 1)
        return current;
    if (operation == 2)
        return a;
    if (operation == 3)
        return b;
    if (operation == 5)
        return a * b * 2.0;
    if (operation == 6)
        return a * b * 4.0;
    if (operation == 7)
        return a + b;
    return a * b;
}

vec4 stage(int rgbOp, int rgb1, int rgb2, int alphaOp, int alpha1, int alpha2, vec4 current, vec4 texel) {
    vec3 rgb = combine(rgbOp, argument(rgb1, current, texel), argument(rgb2, current, texel), current).rgb;
    float alpha = combine(alphaOp, argument(alpha1, current, texel), argument(alpha2, current, texel), current).a;
    return clamp(vec4(rgb, alpha), 0.0, 1.0);
}

void main() {
    vec4 current = vertexColor;
    if (NUM_STAGES > 0)
        current = stage(STAGE0_RGB_OP, STAGE0_RGB_ARG1, STAGE0_RGB_ARG2, STAGE0_ALPHA_OP, STAGE0_ALPHA_ARG1,
                        STAGE0_ALPHA_ARG2, current, texture(sampler2D(texture0, texture0Smplr), uv0));
    if (NUM_STAGES > 1)
        current = stage(STAGE1_RGB_OP, STAGE1_RGB_ARG1, STAGE1_RGB_ARG2, STAGE1_ALPHA_OP, STAGE1_ALPHA_ARG1,
                        STAGE1_ALPHA_ARG2, current, texture(sampler2D(texture1, texture1Smplr), uv1));
    if (NUM_STAGES > 2)
        current = stage(STAGE2_RGB_OP, STAGE2_RGB_ARG1, STAGE2_RGB_ARG2, STAGE2_ALPHA_OP, STAGE2_ALPHA_ARG1,
                        STAGE2_ALPHA_ARG2, current, texture(sampler2D(texture2, texture2Smplr), uv2));
    if (NUM_STAGES > 3)
        current = stage(STAGE3_RGB_OP, STAGE3_RGB_ARG1, STAGE3_RGB_ARG2, STAGE3_ALPHA_OP, STAGE3_ALPHA_ARG1,
                        STAGE3_ALPHA_ARG2, current, texture(sampler2D(texture3, texture3Smplr), uv3));
    if (ALPHATEST > 0 && current.a < 0.5)
        discard;
    fragColor = current;
}
#endif
