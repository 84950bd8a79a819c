// Average of a box of samples stepping by uniStep.
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTextureCoord;
    gl_Position = mTransform * vec4(atbCoord, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
const int HALF = 2;
void main() {
    vec4 sum = vec4(0.0);
    vec2 stepX = vec2(uniStep.x, 0.0);
    vec2 stepY = vec2(0.0, uniStep.y);
    for (int i = -HALF; i <= HALF; ++i)
        for (int j = -HALF; j <= HALF; ++j)
            sum += texture2D(uniTexture, vTexCoord + float(i) * stepX + float(j) * stepY);
    vec4 color = sum / float(25);
#ifdef SWAP_R_B_CHANNELS
    color = color.bgra;
#endif
    gl_FragColor = vec4(color.rgb, mix(color.a, 1.0, uniAlpha));
}
#endif
