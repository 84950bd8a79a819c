#version 120
// Face stretch: a grid over the whole target whose vertices carry where the picture drawn
// so far must be read, "atbCoord2d" = (position, shift) in the camera's device
// coordinates, y up; the read place is interpolated across each triangle.

uniform mat4 faceStretchInverseViewProjection;
uniform mat4 vl_ViewProjectionMatrix;
varying vec2 source;
// 1, or -1 when the target's rows are drawn upside down.
varying float rows;

#ifdef VERTEX_SHADER
attribute vec4 atbCoord2d;
void main() {
    source = atbCoord2d.xy + atbCoord2d.zw;
    vec4 world = faceStretchInverseViewProjection * vec4(atbCoord2d.xy, 0.0, 1.0);
    gl_Position = vl_ViewProjectionMatrix * world;
    vec4 up = vl_ViewProjectionMatrix *
              (faceStretchInverseViewProjection * vec4(atbCoord2d.xy + vec2(0.0, 0.5), 0.0, 1.0));
    rows = up.y / up.w >= gl_Position.y / gl_Position.w ? 1.0 : -1.0;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D vl_ScreenTexture;
void main() {
    gl_FragColor = texture2D(vl_ScreenTexture, vec2(source.x, source.y * rows) * 0.5 + 0.5);
}
#endif
