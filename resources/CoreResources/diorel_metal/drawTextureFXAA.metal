#version 450
// Draws "inputTexture" over the target. FXAA smooths its edges, taking
// "inputTextureScale" as one texel; MASK mixes it over "backTexture" (times
// "backColorMult") by the mask channel of "maskTexture" (MASK_CHANNEL 0 red,
// 1 the whole RGBA value, 2 alpha).
layout(constant_id = 0) const bool FXAA = false;
layout(constant_id = 1) const bool MASK = false;
layout(constant_id = 2) const int MASK_CHANNEL = 0;
#ifdef VERTEX_SHADER
// The effect's own quad: three-component positions in the plane z = 0.
layout(location = 0) in vec3 position;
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
    mat3 inputTextureTransform;
    mat3 maskTransform;
    mat3 backTransform;
    vec4 backColorMult;
    vec2 inputTextureScale;
};
layout(binding = 16) uniform texture2D inputTexture;
layout(binding = 32) uniform sampler inputTextureSmplr;
layout(binding = 17) uniform texture2D maskTexture;
layout(binding = 33) uniform sampler maskTextureSmplr;
layout(binding = 18) uniform texture2D backTexture;
layout(binding = 34) uniform sampler backTextureSmplr;

const float FXAA_SPAN_MAX = 8.0;
const float FXAA_REDUCE_MUL = 1.0 / 8.0;
const float FXAA_REDUCE_MIN = 1.0 / 128.0;

vec4 input_(vec2 uv) { return texture(sampler2D(inputTexture, inputTextureSmplr), uv); }

float luma(vec3 color) { return dot(color, vec3(0.299, 0.587, 0.114)); }

vec4 antialiased(vec2 uv) {
    vec2 texel = inputTextureScale;
    vec3 rgbNW = input_(uv + vec2(-1.0, -1.0) * texel).rgb;
    vec3 rgbNE = input_(uv + vec2(1.0, -1.0) * texel).rgb;
    vec3 rgbSW = input_(uv + vec2(-1.0, 1.0) * texel).rgb;
    vec3 rgbSE = input_(uv + vec2(1.0, 1.0) * texel).rgb;
    vec4 center = input_(uv);
    float lumaNW = luma(rgbNW);
    float lumaNE = luma(rgbNE);
    float lumaSW = luma(rgbSW);
    float lumaSE = luma(rgbSE);
    float lumaM = luma(center.rgb);
    float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
    float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));
    vec2 dir = vec2(-((lumaNW + lumaNE) - (lumaSW + lumaSE)), (lumaNW + lumaSW) - (lumaNE + lumaSE));
    float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * (0.25 * FXAA_REDUCE_MUL), FXAA_REDUCE_MIN);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-FXAA_SPAN_MAX), vec2(FXAA_SPAN_MAX)) * texel;
    vec3 rgbA = 0.5 * (input_(uv + dir * (1.0 / 3.0 - 0.5)).rgb + input_(uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 rgbB = rgbA * 0.5 + 0.25 * (input_(uv - dir * 0.5).rgb + input_(uv + dir * 0.5).rgb);
    float lumaB = luma(rgbB);
    if (lumaB < lumaMin || lumaB > lumaMax)
        return vec4(rgbA, center.a);
    return vec4(rgbB, center.a);
}

void main() {
    vec2 uv = (inputTextureTransform * vec3(varUV, 1.0)).xy;
    vec4 color = FXAA ? antialiased(uv) : input_(uv);
    if (MASK) {
        vec4 maskValue = texture(sampler2D(maskTexture, maskTextureSmplr), (maskTransform * vec3(varUV, 1.0)).xy);
        vec4 back =
            texture(sampler2D(backTexture, backTextureSmplr), (backTransform * vec3(varUV, 1.0)).xy) * backColorMult;
        if (MASK_CHANNEL == 0)
            color = mix(back, color, maskValue.r);
        else if (MASK_CHANNEL == 2)
            color = mix(back, color, maskValue.a);
        else
            color = mix(back, color, maskValue);
    }
    fragColor = color;
}
#endif
