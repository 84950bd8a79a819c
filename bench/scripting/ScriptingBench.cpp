// Cost of a bound native call from script (vec3 additions, each a new
// owned-value object) and of creating and releasing script value references.
// The bound additions run alternately with a bare Duktape native addition
// (a pointer per object, a prototype and a finalizer) and report the ratio.
#include <benchmark/benchmark.h>

#include <duktape.h>

#include <cstdlib>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "bench/support/PairedRatio.h"

namespace {

// The least a hand-written binding does for `a.add(d)`: read two native
// pointers, allocate the sum, give it a prototype and a finalizer.
namespace raw {
// Duktape treats a key that starts with byte 0xFF as a hidden symbol, so ordinary script property
// access does not reach the pointer.
constexpr const char* POINTER =
    "\xFF"
    "p";
struct Vec3 {
    float x, y, z;
};
// Borrowed heap pointers, which do not keep their objects alive; the stash entries made by
// install() do. They belong to the heap of the latest install() and are stale once that heap is
// gone.
void* prototype = nullptr;
void* finalizer = nullptr;

// Leaves the value stack as it was. The object keeps ownership, so the result is valid only while
// that object is reachable; without the property it is null.
Vec3* vec3At(duk_context* ctx, duk_idx_t index) {
    duk_get_prop_string(ctx, index, POINTER);
    auto* value = static_cast<Vec3*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return value;
}
// Leaves the new object on top of the stack. Each value pushed after it is popped by the call that
// attaches it, which is why the object is at -2 every time.
void pushVec3(duk_context* ctx, const Vec3& value) {
    duk_push_object(ctx);
    // This copy is owned by the script object and freed by finalize().
    duk_push_pointer(ctx, new Vec3(value));
    duk_put_prop_string(ctx, -2, POINTER);
    duk_push_heapptr(ctx, prototype);
    duk_set_prototype(ctx, -2);
    duk_push_heapptr(ctx, finalizer);
    duk_set_finalizer(ctx, -2);
}
// Duktape passes the dying object at index 0.
duk_ret_t finalize(duk_context* ctx) {
    delete vec3At(ctx, 0);
    return 0;
}
duk_ret_t add(duk_context* ctx) {
    // Pushing `this` leaves the argument at index 0, and both objects stay on the stack, so their
    // vectors outlive the allocation of the sum.
    duk_push_this(ctx);
    const Vec3* a = vec3At(ctx, -1);
    const Vec3* b = vec3At(ctx, 0);
    pushVec3(ctx, {a->x + b->x, a->y + b->y, a->z + b->z});
    return 1;
}
duk_ret_t x(duk_context* ctx) {
    duk_push_this(ctx);
    duk_push_number(ctx, vec3At(ctx, -1)->x);
    return 1;
}
// Called without `new`. A missing argument arrives as undefined and is read as NaN.
duk_ret_t make(duk_context* ctx) {
    pushVec3(ctx, {static_cast<float>(duk_get_number(ctx, 0)), static_cast<float>(duk_get_number(ctx, 1)),
                   static_cast<float>(duk_get_number(ctx, 2))});
    return 1;
}
// rawVec3(x, y, z) and its prototype with add() and x, kept in the stash.
void install(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_push_object(ctx);
    duk_push_c_function(ctx, &add, 1);
    duk_put_prop_string(ctx, -2, "add");
    duk_push_string(ctx, "x");
    duk_push_c_function(ctx, &x, 0);
    // Takes the key and the getter off the stack, which leaves the prototype on top for the next
    // line.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER);
    prototype = duk_get_heapptr(ctx, -1);
    duk_put_prop_string(ctx, -2, "rawVec3Prototype");
    duk_push_c_function(ctx, &finalize, 1);
    finalizer = duk_get_heapptr(ctx, -1);
    duk_put_prop_string(ctx, -2, "rawVec3Finalizer");
    duk_pop(ctx);
    duk_push_c_function(ctx, &make, 3);
    duk_put_global_string(ctx, "rawVec3");
}
}  // namespace raw

// The timed part covers the function lookup, the call and reading the result. With Duktape's
// reference counting, replaced sums are finalized inside the loop, so freeing them is timed too.
double runAdds(duk_context* ctx, const char* function, int count) {
    return BenchSupport::secondsOf([&] {
        duk_get_global_string(ctx, function);
        duk_push_int(ctx, count);
        // Leaves one value, the result or the error, in place of the function and its argument. An
        // error ends the process, so a failed run is never reported as a time.
        if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS)
            std::abort();
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_pop(ctx);
    });
}

void BM_Vec3AdditionsFromScript(benchmark::State& state) {
    auto engine = BV::JavaScriptEngine::create(nullptr);
    BV::JsBinder binder(engine->getContext());
    BV::CommonBinder::MathBinder::bindScript(binder);
    duk_context* ctx = engine->getContext();
    raw::install(ctx);
    // Both loops are the same apart from how a vector is made and added, so the ratio reflects the
    // bindings. With n = 20000 each returns 20000, which a float holds exactly.
    duk_eval_string_noresult(ctx,
                             "function addMany(n) { var a = new vec3(0, 0, 0); var d = new vec3(1, 2, 3);"
                             " for (var i = 0; i < n; ++i) a = a.add(d); return a.x; }"
                             "function addManyRaw(n) { var a = rawVec3(0, 0, 0); var d = rawVec3(1, 2, 3);"
                             " for (var i = 0; i < n; ++i) a = a.add(d); return a.x; }");
    const auto count = static_cast<int>(state.range(0));
    BenchSupport::runPaired(
        state, [&] { return runAdds(ctx, "addMany", count); }, [&] { return runAdds(ctx, "addManyRaw", count); },
        count);
}
BENCHMARK(BM_Vec3AdditionsFromScript)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReferenceCreateRelease(benchmark::State& state) {
    auto engine = BV::JavaScriptEngine::create(nullptr);
    duk_context* ctx = engine->getContext();
    for (auto _ : state) {
        duk_push_int(ctx, 1);
        // Released at the end of the loop body, so one iteration covers both creation and release.
        BV::JsRef ref(ctx);
        benchmark::DoNotOptimize(ref.id());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceCreateRelease);

void BM_ReferenceTableWithManyLiveRefs(benchmark::State& state) {
    auto engine = BV::JavaScriptEngine::create(nullptr);
    duk_context* ctx = engine->getContext();
    // Declared after the engine, so the references are released before the engine is destroyed.
    std::vector<BV::JsRef> live;
    for (int i = 0; i < state.range(0); ++i) {
        duk_push_int(ctx, i);
        live.emplace_back(ctx);
    }
    // Timing starts here, which leaves out filling the table. The body equals that of
    // BM_ReferenceCreateRelease, so a difference between the two comes from the references already
    // alive.
    for (auto _ : state) {
        duk_push_int(ctx, 1);
        BV::JsRef ref(ctx);
        benchmark::DoNotOptimize(ref.id());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceTableWithManyLiveRefs)->Arg(100000);

}  // namespace
