// A rectangle texture (addressed in pixels) drawn over a quad whose texture
// coordinates run 0..1; texSize is the rectangle's size in pixels.
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTextureCoord * texSize;
    gl_Position = vec4(atbCoord, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    gl_FragColor = texture2DRect(rectTexture, vTexCoord);
}
#endif
