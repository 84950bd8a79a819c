// Whether the driver compiles a loop whose bound is a uniform. The engine's
// shader object declares atbCoord2d and uniForRange.
#ifdef VERTEX_SHADER
varying float vSum;
void main() {
    float sum = 0.0;
    for (float i = 0.0; i < uniForRange; i += 1.0) {
        sum += i;
    }
    vSum = sum;
    gl_Position = vec4(atbCoord2d, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
varying float vSum;
void main() {
    gl_FragColor = vec4(vSum);
}
#endif
