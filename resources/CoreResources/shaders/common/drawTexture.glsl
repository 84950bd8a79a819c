// A texture over the full-screen quad. uniAlpha 1.0 draws opaque, 0.0 keeps
// the texture's own alpha. SWAP_R_B_CHANNELS exchanges red and blue.
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTextureCoord;
    gl_Position = mTransform * vec4(atbCoord, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    vec4 color = texture2D(uniTexture, vTexCoord);
#ifdef SWAP_R_B_CHANNELS
    color = color.bgra;
#endif
    gl_FragColor = vec4(color.rgb, mix(color.a, 1.0, uniAlpha));
}
#endif
