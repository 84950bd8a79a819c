// Histogram bars and marker lines: positions are already in clip space, every
// fragment takes the one colour.
#ifdef VERTEX_SHADER
void main() {
    gl_Position = vec4(atbPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    gl_FragColor = color;
}
#endif
