#version 100 vl_convert_to 300 es
// Face retouch over the face mesh, reading the picture drawn so far. The mask's
// channels say where each effect works (red skin, green eye whites, blue eyes, alpha
// teeth); the lookup texture is a 256 × 1 brightening curve for eye whites and teeth.
// SOFT_SKIN smooths the skin over SOFTSKIN_RADIUS / 20 of the picture, keeping edges,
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
    gl_Position = vl_ModelViewProjectionMatrix * position;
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

// Skin smoothing keeps edges: each tap of two rings counts by how close its colour is to the
// centre's (half at about 40 levels apart in each channel, a tenth at 65), so pores and
// blemishes even out while a brow, a lid, the hair line or a shadow's edge is not smeared into
// the skin, which would shift its colour.
float similarity(vec3 tap, vec3 centre) {
    vec3 d = tap - centre;
    return exp(-dot(d, d) * 12.0);
}
vec3 smoothedSkin(vec3 centre, vec2 step) {
    vec3 sum = centre;
    float weight = 1.0;
    for (int ring = 1; ring <= 2; ++ring) {
        vec2 s = step * (float(ring) * 0.5);
        for (int i = 0; i < 8; ++i) {
            float a = float(i) * 0.7854;
            vec3 tap = texture2D(vl_ScreenTexture, varScreenUV + s * vec2(cos(a), sin(a))).rgb;
            float w = similarity(tap, centre);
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
    color = mix(color, smoothedSkin(color, step), clamp(softSkinIntensity * mask.r, 0.0, 1.0));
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
