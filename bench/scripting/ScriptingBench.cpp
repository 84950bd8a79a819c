// Cost of a bound native call from script (vec3 additions, each a new
// owned-value object) and of creating and releasing script value references.
#include <benchmark/benchmark.h>

#include <duktape.h>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"

namespace {

void BM_Vec3AdditionsFromScript(benchmark::State& state) {
    auto engine = BV::JavaScriptEngine::create(nullptr);
    BV::JsBinder binder(engine->getContext());
    BV::CommonBinder::MathBinder::bindScript(binder);
    duk_context* ctx = engine->getContext();
    duk_eval_string_noresult(ctx,
                             "function addMany(n) { var a = new vec3(0, 0, 0); var d = new vec3(1, 2, 3);"
                             " for (var i = 0; i < n; ++i) a = a.add(d); return a.x; }");
    const auto count = state.range(0);
    for (auto _ : state) {
        duk_get_global_string(ctx, "addMany");
        duk_push_int(ctx, static_cast<duk_int_t>(count));
        if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS)
            state.SkipWithError(duk_safe_to_string(ctx, -1));
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_pop(ctx);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Vec3AdditionsFromScript)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReferenceCreateRelease(benchmark::State& state) {
    auto engine = BV::JavaScriptEngine::create(nullptr);
    duk_context* ctx = engine->getContext();
    for (auto _ : state) {
        duk_push_int(ctx, 1);
        BV::JsRef ref(ctx);
        benchmark::DoNotOptimize(ref.id());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceCreateRelease);

void BM_ReferenceTableWithManyLiveRefs(benchmark::State& state) {
    auto engine = BV::JavaScriptEngine::create(nullptr);
    duk_context* ctx = engine->getContext();
    std::vector<BV::JsRef> live;
    for (int i = 0; i < state.range(0); ++i) {
        duk_push_int(ctx, i);
        live.emplace_back(ctx);
    }
    for (auto _ : state) {
        duk_push_int(ctx, 1);
        BV::JsRef ref(ctx);
        benchmark::DoNotOptimize(ref.id());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceTableWithManyLiveRefs)->Arg(100000);

}  // namespace
