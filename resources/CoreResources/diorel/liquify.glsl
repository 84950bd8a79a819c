#version 120
// Liquify: every pixel of the mesh reads the picture drawn so far from a place pushed
// along the lines to the draw's points. For point n, "coeffs[n]" holds its centre in
// device coordinates, its strength ((intensity - 1) / 2) and its radius squared, and
// "ptsInvMat[n]" brings world space into the point's own space, where the pixel's ray
// meets the point's x-y plane at a distance that sets the falloff. A positive strength
// reads from farther out, so the picture moves towards the centre; a negative one
// pushes it away. "atbCoord2d" is in the camera's device coordinates.

#ifndef MAX_LIQUIFY
#define MAX_LIQUIFY 0
#endif

uniform mat4 liquifyInverseViewProjection;
uniform mat4 vl_ViewProjectionMatrix;
varying vec2 ndc;
// 1, or -1 when the target's rows are drawn upside down.
varying float rows;

#ifdef VERTEX_SHADER
attribute vec2 atbCoord2d;
void main() {
    ndc = atbCoord2d;
    vec4 world = liquifyInverseViewProjection * vec4(atbCoord2d, 0.0, 1.0);
    gl_Position = vl_ViewProjectionMatrix * world;
    vec4 up = vl_ViewProjectionMatrix * (liquifyInverseViewProjection * vec4(atbCoord2d + vec2(0.0, 0.5), 0.0, 1.0));
    rows = up.y / up.w >= gl_Position.y / gl_Position.w ? 1.0 : -1.0;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D vl_ScreenTexture;
#if MAX_LIQUIFY > 0
uniform mat4 ptsInvMat[MAX_LIQUIFY];
uniform vec4 coeffs[MAX_LIQUIFY];
#endif

// The pixel's ray in the point's space, cut with its x-y plane; squared distance from
// its centre, or a large value when the ray runs along the plane.
float distanceSquared(mat4 toLocal) {
    vec4 nearWorld = liquifyInverseViewProjection * vec4(ndc, -1.0, 1.0);
    vec4 farWorld = liquifyInverseViewProjection * vec4(ndc, 1.0, 1.0);
    vec3 a = (toLocal * vec4(nearWorld.xyz / nearWorld.w, 1.0)).xyz;
    vec3 b = (toLocal * vec4(farWorld.xyz / farWorld.w, 1.0)).xyz;
    float dz = b.z - a.z;
    if (abs(dz) < 1e-6)
        return 1e30;
    vec2 hit = mix(a.xy, b.xy, -a.z / dz);
    return dot(hit, hit);
}

void main() {
    vec2 offset = vec2(0.0);
#if MAX_LIQUIFY > 0
    for (int n = 0; n < MAX_LIQUIFY; ++n) {
        vec4 c = coeffs[n];
        float d2 = distanceSquared(ptsInvMat[n]);
        if (c.w > 0.0 && d2 < c.w) {
            float falloff = 1.0 - d2 / c.w;
            offset += (ndc - c.xy) * c.z * falloff * falloff;
        }
    }
#endif
    vec2 source = ndc + offset;
    gl_FragColor = texture2D(vl_ScreenTexture, vec2(source.x, source.y * rows) * 0.5 + 0.5);
}
#endif
