#version 120
// A rectangle texture (addressed in pixels) drawn over a quad whose texture
// coordinates run 0..1; texSize is the rectangle's size in pixels.
#ifdef FRAGMENT_SHADER
#extension GL_ARB_texture_rectangle : enable
#endif
varying vec2 varTexCoord;
#ifdef VERTEX_SHADER
attribute vec2 position;
attribute vec2 texture0;
uniform vec2 texSize;
void main() {
    varTexCoord = texture0 * texSize;
    gl_Position = vec4(position, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2DRect rectTexture;
void main() {
    gl_FragColor = texture2DRect(rectTexture, varTexCoord);
}
#endif
