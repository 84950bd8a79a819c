#version 120
// Liquify on the face-stretch grid. "atbCoord2d" holds a grid vertex's position and its
// face-stretch shift, in the camera's device coordinates; the points' uniforms and their
// displacement law are those of "liquify.glsl". The picture drawn so far already shows the
// face stretch: S(y) = P(y + s(y)). Face stretch then liquify is S read through liquify.
// With LIQUIFY_FACESTRETCH liquify comes first, P(L(x + s(x))): S is read at
// L(x + s(x)) - s(x), taking the shift as constant over that short way.

#ifndef MAX_LIQUIFY
#define MAX_LIQUIFY 0
#endif

uniform mat4 liquifyInverseViewProjection;
uniform mat4 vl_ViewProjectionMatrix;
varying vec2 ndc;
varying vec2 stretch;
// 1, or -1 when the target's rows are drawn upside down.
varying float rows;

#ifdef VERTEX_SHADER
attribute vec4 atbCoord2d;
void main() {
    ndc = atbCoord2d.xy;
    stretch = atbCoord2d.zw;
    vec4 world = liquifyInverseViewProjection * vec4(atbCoord2d.xy, 0.0, 1.0);
    gl_Position = vl_ViewProjectionMatrix * world;
    vec4 up = vl_ViewProjectionMatrix *
              (liquifyInverseViewProjection * vec4(atbCoord2d.xy + vec2(0.0, 0.5), 0.0, 1.0));
    rows = up.y / up.w >= gl_Position.y / gl_Position.w ? 1.0 : -1.0;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D vl_ScreenTexture;
#if MAX_LIQUIFY > 0
uniform mat4 ptsInvMat[MAX_LIQUIFY];
uniform vec4 coeffs[MAX_LIQUIFY];
#endif

float distanceSquared(mat4 toLocal, vec2 at) {
    vec4 nearWorld = liquifyInverseViewProjection * vec4(at, -1.0, 1.0);
    vec4 farWorld = liquifyInverseViewProjection * vec4(at, 1.0, 1.0);
    vec3 a = (toLocal * vec4(nearWorld.xyz / nearWorld.w, 1.0)).xyz;
    vec3 b = (toLocal * vec4(farWorld.xyz / farWorld.w, 1.0)).xyz;
    float dz = b.z - a.z;
    if (abs(dz) < 1e-6)
        return 1e30;
    vec2 hit = mix(a.xy, b.xy, -a.z / dz);
    return dot(hit, hit);
}

// Where liquify reads the picture for the place `at`.
vec2 liquified(vec2 at) {
    vec2 offset = vec2(0.0);
#if MAX_LIQUIFY > 0
    for (int n = 0; n < MAX_LIQUIFY; ++n) {
        vec4 c = coeffs[n];
        float d2 = distanceSquared(ptsInvMat[n], at);
        if (c.w > 0.0 && d2 < c.w) {
            float falloff = 1.0 - d2 / c.w;
            offset += (at - c.xy) * c.z * falloff * falloff;
        }
    }
#endif
    return at + offset;
}

void main() {
#ifdef LIQUIFY_FACESTRETCH
    vec2 source = liquified(ndc + stretch) - stretch;
#else
    vec2 source = liquified(ndc);
#endif
    gl_FragColor = texture2D(vl_ScreenTexture, vec2(source.x, source.y * rows) * 0.5 + 0.5);
}
#endif
