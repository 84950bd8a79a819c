#version 100
// Draws "inputTexture" over the target. FXAA smooths its edges, taking
// "inputTextureScale" as one texel; MASK mixes it over "backTexture" (times
// "backColorMult") by the mask channel of "maskTexture" (MASK_CHANNEL 0 red,
// 1 the whole RGBA value, 2 alpha).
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
uniform sampler2D inputTexture;
uniform mat3 inputTextureTransform;
#ifdef FXAA
uniform vec2 inputTextureScale;
#endif
#ifdef MASK
uniform sampler2D maskTexture;
uniform mat3 maskTransform;
uniform sampler2D backTexture;
uniform mat3 backTransform;
uniform vec4 backColorMult;
#endif

#ifdef FXAA
const float FXAA_SPAN_MAX = 8.0;
const float FXAA_REDUCE_MUL = 1.0 / 8.0;
const float FXAA_REDUCE_MIN = 1.0 / 128.0;

float luma(vec3 color) { return dot(color, vec3(0.299, 0.587, 0.114)); }

vec4 antialiased(vec2 uv) {
    vec2 texel = inputTextureScale;
    vec3 rgbNW = texture2D(inputTexture, uv + vec2(-1.0, -1.0) * texel).rgb;
    vec3 rgbNE = texture2D(inputTexture, uv + vec2(1.0, -1.0) * texel).rgb;
    vec3 rgbSW = texture2D(inputTexture, uv + vec2(-1.0, 1.0) * texel).rgb;
    vec3 rgbSE = texture2D(inputTexture, uv + vec2(1.0, 1.0) * texel).rgb;
    vec4 center = texture2D(inputTexture, uv);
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
    vec3 rgbA = 0.5 * (texture2D(inputTexture, uv + dir * (1.0 / 3.0 - 0.5)).rgb +
                       texture2D(inputTexture, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 rgbB = rgbA * 0.5 + 0.25 * (texture2D(inputTexture, uv - dir * 0.5).rgb +
                                     texture2D(inputTexture, uv + dir * 0.5).rgb);
    float lumaB = luma(rgbB);
    if (lumaB < lumaMin || lumaB > lumaMax)
        return vec4(rgbA, center.a);
    return vec4(rgbB, center.a);
}
#endif

void main() {
    vec2 uv = (inputTextureTransform * vec3(varUV, 1.0)).xy;
#ifdef FXAA
    vec4 color = antialiased(uv);
#else
    vec4 color = texture2D(inputTexture, uv);
#endif
#ifdef MASK
    vec4 maskValue = texture2D(maskTexture, (maskTransform * vec3(varUV, 1.0)).xy);
    vec4 back = texture2D(backTexture, (backTransform * vec3(varUV, 1.0)).xy) * backColorMult;
#if MASK_CHANNEL == 0
    color = mix(back, color, maskValue.r);
#elif MASK_CHANNEL == 2
    color = mix(back, color, maskValue.a);
#else
    color = mix(back, color, maskValue);
#endif
#endif
    gl_FragColor = color;
}
#endif
