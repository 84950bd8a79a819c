#version 120
// Particles drawn with a kit material: up to four texture stages, each combining its
// texture with the colour so far or the vertex colour as the kit's codes say. Arguments:
// 0 the vertex colour, 1 the result of the stages before, 2 the stage's texture.
// Operations: 1 keeps the result so far, 2 takes argument 1, 3 argument 2, 4 their
// product, 5 and 6 twice and four times it, 7 their sum; others the product.
#ifndef NUM_STAGES
#define NUM_STAGES 0
#endif
#ifndef NUM_COLORS
#define NUM_COLORS 0
#endif
#ifndef ALPHATEST
#define ALPHATEST 0
#endif

varying vec4 vertexColor;
varying vec2 uv0;
varying vec2 uv1;
varying vec2 uv2;
varying vec2 uv3;

#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec4 color;
attribute vec2 inputTextureCoordinate0;
attribute vec2 inputTextureCoordinate1;
attribute vec2 inputTextureCoordinate2;
attribute vec2 inputTextureCoordinate3;
uniform mat4 vl_ModelViewProjectionMatrix;
void main() {
#if NUM_COLORS > 0
    vertexColor = color;
#else
    vertexColor = vec4(1.0);
#endif
    uv0 = inputTextureCoordinate0;
    uv1 = inputTextureCoordinate1;
    uv2 = inputTextureCoordinate2;
    uv3 = inputTextureCoordinate3;
    gl_Position = vl_ModelViewProjectionMatrix * vec4(position.xyz, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture3;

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
#if NUM_STAGES > 0
    current = stage(STAGE0_RGB_OP, STAGE0_RGB_ARG1, STAGE0_RGB_ARG2, STAGE0_ALPHA_OP, STAGE0_ALPHA_ARG1,
                    STAGE0_ALPHA_ARG2, current, texture2D(texture0, uv0));
#endif
#if NUM_STAGES > 1
    current = stage(STAGE1_RGB_OP, STAGE1_RGB_ARG1, STAGE1_RGB_ARG2, STAGE1_ALPHA_OP, STAGE1_ALPHA_ARG1,
                    STAGE1_ALPHA_ARG2, current, texture2D(texture1, uv1));
#endif
#if NUM_STAGES > 2
    current = stage(STAGE2_RGB_OP, STAGE2_RGB_ARG1, STAGE2_RGB_ARG2, STAGE2_ALPHA_OP, STAGE2_ALPHA_ARG1,
                    STAGE2_ALPHA_ARG2, current, texture2D(texture2, uv2));
#endif
#if NUM_STAGES > 3
    current = stage(STAGE3_RGB_OP, STAGE3_RGB_ARG1, STAGE3_RGB_ARG2, STAGE3_ALPHA_OP, STAGE3_ALPHA_ARG1,
                    STAGE3_ALPHA_ARG2, current, texture2D(texture3, uv3));
#endif
#if ALPHATEST > 0
    if (current.a < 0.5)
        discard;
#endif
    gl_FragColor = current;
}
#endif
