#version 120
// Copies glyph atlas regions into the target: clip-space positions, atlas coordinates.
// COLOR_SOURCE: the atlas holds colour glyphs, tinted by "baseColor"; otherwise its red
// channel is the coverage of "baseColor". Without RGBA only the coverage is written.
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
uniform vec4 baseColor;
void main() {
    vec4 texel = texture2D(inputTexture, varUV);
#if defined(COLOR_SOURCE)
    vec4 color = texel * baseColor;
#else
    vec4 color = vec4(baseColor.rgb, baseColor.a * texel.r);
#endif
#ifdef RGBA
    gl_FragColor = color;
#else
    gl_FragColor = vec4(color.a);
#endif
}
#endif
