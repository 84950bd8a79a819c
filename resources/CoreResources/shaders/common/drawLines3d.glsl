// 3D lines with a colour per vertex under uniMVP.
varying vec3 vColor;

#ifdef VERTEX_SHADER
void main() {
    vColor = atbColor;
    gl_Position = uniMVP * vec4(atbCoord, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    gl_FragColor = vec4(vColor, 1.0);
}
#endif
