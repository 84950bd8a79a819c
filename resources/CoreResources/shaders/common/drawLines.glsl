// Lines in one colour; points in clip space.
#ifdef VERTEX_SHADER
void main() {
    gl_Position = vec4(atbCoord2d, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    gl_FragColor = vec4(uniColor, 1.0);
}
#endif
