#version 100 vl_convert_to 300 es
// Debug drawing: lines and shapes in their vertex colours.
#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec4 color;
uniform mat4 vl_ModelViewProjectionMatrix;
varying vec4 varColor;
void main() {
    varColor = color;
    gl_Position = vl_ModelViewProjectionMatrix * position;
}
#endif
#ifdef FRAGMENT_SHADER
varying vec4 varColor;
void main() { gl_FragColor = varColor; }
#endif
