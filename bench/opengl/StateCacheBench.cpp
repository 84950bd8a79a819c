// A redundant texture bind skipped by the state cache (one comparison) against
// the same bind issued to GL every time (caching off).

#include "Src/OpenGL/GLRenderContext.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace {

void RedundantBind(benchmark::State& state, bool caching) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::GLRenderContext* render = BV::GLRenderContext::getCurrent();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    render->stateCachingEnabled = caching;
    render->bindTexture(GL_TEXTURE_2D, texture, 2);
    render->resetStatistics();
    for (auto _ : state)
        render->bindTexture(GL_TEXTURE_2D, texture, 2);
    state.counters["glBinds"] = render->getStatistics().textureBindCount;
    render->stateCachingEnabled = false;
    glDeleteTextures(1, &texture);
}

void RedundantBindCached(benchmark::State& state) { RedundantBind(state, true); }
void RedundantBindUncached(benchmark::State& state) { RedundantBind(state, false); }
BENCHMARK(RedundantBindCached);
BENCHMARK(RedundantBindUncached);

}  // namespace
