// A repeated program request answers from the raw-key lookup: one hash over the
// source and one map lookup, no preprocessing and no GL call. Compared with a
// bare hash of the same text to show the lookup's own share.

#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "testing/gl/GLTestContext.h"
#include "testing/gl/OpenGLShaderFolders.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string programSource() {
    std::string source =
        "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\nvarying vec2 uv;\n"
        "void main() { uv = position; gl_Position = vec4(position, 0.0, 1.0); }\n#endif\n"
        "#ifdef FRAGMENT_SHADER\nuniform sampler2D image;\nvarying vec2 uv;\n"
        "void main() { gl_FragColor = texture2D(image, uv); }\n#endif\n";
    // Material shaders run to a few kilobytes.
    for (int i = 0; i < 40; ++i)
        source += "// padding line to bring the source to a typical material size\n";
    return source;
}

void ProgramCacheHit(benchmark::State& state) {
    BV::Testing::OpenGLShaderFolders folders;
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::GLShaderCache* cache = BV::GLRenderContext::getCurrent()->getShaderCache();
    const std::string source = programSource();
    auto first = cache->getInternal(source);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache->getInternal(source));
    if (cache->compiledCount != 1)
        state.SkipWithError("a hit compiled again");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(ProgramCacheHit);

void SourceHashOnly(benchmark::State& state) {
    const std::string source = programSource();
    for (auto _ : state)
        benchmark::DoNotOptimize(BV::GLShaderCache::rawKeyOf(source));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(SourceHashOnly);

}  // namespace
