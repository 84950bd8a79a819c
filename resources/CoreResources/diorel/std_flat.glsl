#version 100 vl_convert_to 300 es
// The engine's flat material: the main texture unlit, a screen-space mesh at its device
// coordinates. With EMOCHECKERS it draws the magenta and black checkerboard that marks a
// pass whose own shader failed.
#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec2 texture0;
uniform mat4 vl_ModelViewProjectionMatrix;
varying vec2 varTex0;
void main() {
    varTex0 = texture0;
#ifdef vl_ScreenSpace
    gl_Position = position;
#else
    gl_Position = vl_ModelViewProjectionMatrix * position;
#endif
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D mainTexture;
varying vec2 varTex0;
void main() {
#ifdef EMOCHECKERS
    float cell = mod(floor(gl_FragCoord.x / 8.0) + floor(gl_FragCoord.y / 8.0), 2.0);
    gl_FragColor = vec4(cell, 0.0, cell, 1.0);
#else
    gl_FragColor = texture2D(mainTexture, varTex0);
#endif
}
#endif
