// Average along one axis stepping by uniStep; run once per axis.
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTextureCoord;
    gl_Position = mTransform * vec4(atbCoord, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
const int HALF = 0;
void main() {
    vec4 sum = vec4(0.0);
    for (int i = -HALF; i <= HALF; ++i)
        sum += texture2D(uniTexture, vTexCoord + float(i) * uniStep);
    vec4 color = sum / float(1);
#ifdef SWAP_R_B_CHANNELS
    color = color.bgra;
#endif
    gl_FragColor = vec4(color.rgb, mix(color.a, 1.0, uniAlpha));
}
#endif
