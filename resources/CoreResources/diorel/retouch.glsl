#version 100 vl_convert_to 300 es
// Face retouch over the face mesh (device coordinates, as a screen-space visual draws it),
// reading the picture drawn so far. The mask's
// channels say where each effect works (red skin, green eye whites, blue eyes, alpha
// teeth); the lookup texture is a 256 × 1 brightening curve for eye whites and teeth.
// SOFT_SKIN smooths the skin keeping edges, its taps SOFTSKIN_RADIUS / 80 of the picture apart,
// EYE_SHARPEN adds the picture's detail back, the whitening effects move towards
// the curve. Each intensity scales its effect.
#ifndef SOFTSKIN_RADIUS
#define SOFTSKIN_RADIUS 0.1
#endif
#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec2 texture1;
uniform mat4 vl_ModelViewProjectionMatrix;
varying vec2 varMaskUV;
varying vec2 varScreenUV;
void main() {
    varMaskUV = texture1;
#ifdef vl_ScreenSpace
    gl_Position = position;
#else
    gl_Position = vl_ModelViewProjectionMatrix * position;
#endif
    varScreenUV = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D vl_ScreenTexture;
uniform sampler2D maskTexture;
uniform sampler2D lookupTexture;
uniform float softSkinIntensity;
uniform float sharpenEyeIntensity;
uniform float eyeWhiteningIntensity;
uniform float teethWhiteningIntensity;
varying vec2 varMaskUV;
varying vec2 varScreenUV;

// The mean of a ring of taps `step` away, with the centre.
vec3 blurred(vec2 step) {
    vec3 sum = texture2D(vl_ScreenTexture, varScreenUV).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV + vec2(step.x, 0.0)).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV - vec2(step.x, 0.0)).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV + vec2(0.0, step.y)).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV - vec2(0.0, step.y)).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV + step * 0.7071).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV - step * 0.7071).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV + vec2(step.x, -step.y) * 0.7071).rgb;
    sum += texture2D(vl_ScreenTexture, varScreenUV - vec2(step.x, -step.y) * 0.7071).rgb;
    return sum / 9.0;
}

// Skin smoothing keeps edges: a 5 × 5 grid of taps `spacing` apart, Gaussian in distance, each
// counting also by how close its colour is to the centre's (half at about 60 levels apart in
// each channel), so the skin's texture and blemishes even out while an eye, a brow, the hair
// line or a strong shadow's edge is not smeared into the skin, which would shift its colour.
// The grid is dense: sparse rings far out keep a soft shading's detail and only pick up edges.
float similarity(vec3 tap, vec3 centre) {
    vec3 d = tap - centre;
    return exp(-dot(d, d) * 4.0);
}
vec3 smoothedSkin(vec3 centre, vec2 spacing) {
    vec3 sum = centre;
    float weight = 1.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            if (i == 0 && j == 0)
                continue;
            vec3 tap = texture2D(vl_ScreenTexture, varScreenUV + vec2(float(i), float(j)) * spacing).rgb;
            float w = exp(-float(i * i + j * j) / 4.5) * similarity(tap, centre);
            sum += tap * w;
            weight += w;
        }
    }
    return sum / weight;
}

vec3 whitened(vec3 color) {
    return vec3(texture2D(lookupTexture, vec2(color.r, 0.5)).r, texture2D(lookupTexture, vec2(color.g, 0.5)).g,
                texture2D(lookupTexture, vec2(color.b, 0.5)).b);
}

void main() {
    vec4 mask = texture2D(maskTexture, varMaskUV);
    vec3 color = texture2D(vl_ScreenTexture, varScreenUV).rgb;
    vec2 step = vec2(SOFTSKIN_RADIUS * 0.05);
#ifdef SOFT_SKIN
    color = mix(color, smoothedSkin(color, step * 0.25), clamp(softSkinIntensity * mask.r, 0.0, 1.0));
#endif
#ifdef EYE_SHARPEN
    vec3 detail = color - blurred(step * 0.25);
    color = clamp(color + detail * sharpenEyeIntensity * mask.b, 0.0, 1.0);
#endif
#ifdef EYE_WHITENING
    color = mix(color, whitened(color), clamp(eyeWhiteningIntensity * mask.g, 0.0, 1.0));
#endif
#ifdef TEETH_WHITENING
    color = mix(color, whitened(color), clamp(teethWhiteningIntensity * mask.a, 0.0, 1.0));
#endif
    gl_FragColor = vec4(color, 1.0);
}
#endif
