// The named script conversions of the shared objects the visuals and the camera take and
// give: each reader gives back the object a script holds, an empty reference for null, and
// the argument's own failure for a value of another kind or a holder whose object is gone;
// each pusher leaves null for an empty reference and a script object that reads back as the
// same object otherwise.
#include <gtest/gtest.h>

#include <duktape.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/CameraRenderTargets.h"
#include "Src/Diorel/Components/Visuals/CameraScriptConversions.h"
#include "Src/Diorel/Components/Visuals/MeshVisualScriptConversions.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

namespace BV::Diorel::Components {
namespace {

// Both tests over the case table and the vector and array tests work on the raw stack of this one
// context, so each step has to put the stack back: the expected failure texts carry the stack
// index as the argument number.
class ScriptConversions : public ::testing::Test {
protected:
    std::unique_ptr<Scene> scene = Testing::makeScene();
    // Declared after scene because its initialiser goes through scene, and members are initialised
    // in declaration order.
    duk_context* ctx = scene->getScriptManager()->getEngine()->getContext();

    // What a routine made of the value that `push` left on the stack: its answer, or its failure.
    template <typename R>
    std::string readBack(const std::function<void(duk_context*)>& push, const std::function<R(int)>& read, R& result) {
        // push must leave exactly one value, because the next line takes the top slot as that
        // value. With two values already below, the new one is read at index 2 and a failure would
        // say "Argument 2".
        push(ctx);
        const int at = duk_get_top(ctx) - 1;
        std::string failure;
        try {
            // When read throws, this assignment does not happen and result keeps what the caller
            // had in it, so a caller has to look at the returned failure first.
            result = read(at);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Cutting the stack back to at removes the pushed value together with anything a reader
        // left above it, after a throw as well as after a normal return.
        duk_set_top(ctx, at);
        return failure;
    }
};

// One shared-object reader and its pusher (or the binding layer's, for readers without one).
struct SharedCase {
    const char* name;
    // Gives a new object on each call, so no test sees an object that an earlier one has used. The
    // scene is passed for the types whose constructors need it; the other makers ignore it.
    std::function<std::shared_ptr<ScriptObject>(Scene*)> make;
    std::function<std::shared_ptr<ScriptObject>(duk_context*, int)> read;
    // The last argument picks a strong or a weak hold. Entries made by strongPusher take it but do
    // not pass it on.
    std::function<void(duk_context*, const std::shared_ptr<ScriptObject>&, PtrType)> push;
};

// Lets a pusher of one concrete type sit in the common table. An empty reference stays empty
// through the cast; an object of another type would also become empty, and then the identity check
// in the round trip would fail.
template <typename T>
std::function<void(duk_context*, const std::shared_ptr<ScriptObject>&, PtrType)> pusher(
    void (*push)(duk_context*, const std::shared_ptr<T>&, PtrType)) {
    return [push](duk_context* c, const std::shared_ptr<ScriptObject>& o, PtrType h) {
        push(c, std::dynamic_pointer_cast<T>(o), h);
    };
}

// For pushers that have no parameter for the kind of hold: the requested PtrType is dropped here.
template <typename T>
std::function<void(duk_context*, const std::shared_ptr<ScriptObject>&, PtrType)> strongPusher(
    void (*push)(duk_context*, const std::shared_ptr<T>&)) {
    return [push](duk_context* c, const std::shared_ptr<ScriptObject>& o, PtrType) {
        push(c, std::dynamic_pointer_cast<T>(o));
    };
}

// Has no function argument to deduce T from, so the table names the type explicitly. The cast back
// to T gives the binding layer the concrete static type instead of ScriptObject.
template <typename T>
std::function<void(duk_context*, const std::shared_ptr<ScriptObject>&, PtrType)> layerPusher() {
    return [](duk_context* c, const std::shared_ptr<ScriptObject>& o, PtrType h) {
        dukglue::detail::make_script_object(c, std::dynamic_pointer_cast<T>(o), h);
    };
}

// Upcasts what the typed reader returns, so that one test body can compare objects of all types as
// ScriptObject pointers. An empty reference stays empty.
template <typename T>
std::function<std::shared_ptr<ScriptObject>(duk_context*, int)> reader(std::shared_ptr<T> (*read)(duk_context*, int)) {
    return [read](duk_context* c, int index) { return std::static_pointer_cast<ScriptObject>(read(c, index)); };
}

const std::vector<SharedCase>& sharedCases() {
    // Built on the first call and then shared. That is harmless between tests because the entries
    // hold functions and names, no scene and no objects.
    static const std::vector<SharedCase> cases = {
        {"camera", [](Scene*) { return std::make_shared<Camera>(); }, reader(&readCameraArgument),
         layerPusher<Camera>()},
        {"render mesh", [](Scene* s) { return std::make_shared<Primitives::RenderMesh>(s, BV::uid()); },
         reader(&readRenderMeshArgument), pusher(&pushRenderMeshToScript)},
        {"material", [](Scene* s) { return std::make_shared<Primitives::Material>(s); }, reader(&readMaterialArgument),
         pusher(&pushMaterialToScript)},
        {"pass", [](Scene* s) { return std::make_shared<Primitives::Pass>(s, "shaders/a.glsl", false); },
         reader(&readPassArgument), pusher(&pushPassToScript)},
        {"skin", [](Scene*) { return std::make_shared<Skin>(); }, reader(&readSkinArgument), layerPusher<Skin>()},
        {"blend shapes", [](Scene*) { return std::make_shared<BlendShapes>(); }, reader(&readBlendShapesArgument),
         pusher(&pushBlendShapesToScript)},
        {"screen transform", [](Scene*) { return std::make_shared<ScreenTransform>(); },
         reader(&readScreenTransformArgument), pusher(&pushScreenTransformToScript)},
        {"texture", [](Scene* s) { return std::make_shared<Primitives::Texture>(s); }, reader(&readTextureArgument),
         layerPusher<Primitives::Texture>()},
        {"debug render", [](Scene*) { return std::make_shared<Primitives::DebugRender>(); },
         reader(&readDebugRenderArgument), pusher(&pushScriptObjectToScript)},
        {"colour target", [](Scene*) { return std::make_shared<Camera::ColorRenderTarget>(); },
         reader(&readColorRenderTargetArgument), strongPusher(&pushColorRenderTargetToScript)},
        {"depth-stencil target", [](Scene*) { return std::make_shared<Camera::DepthStencilRenderTarget>(); },
         reader(&readDepthStencilRenderTargetArgument), strongPusher(&pushDepthStencilRenderTargetToScript)},
    };
    return cases;
}

TEST_F(ScriptConversions, SharedObjectsGoToScriptsAndComeBackAsThemselves) {
    for (const SharedCase& c : sharedCases()) {
        SCOPED_TRACE(c.name);
        const auto read = [&](int at) { return c.read(ctx, at); };
        std::shared_ptr<ScriptObject> got;

        auto object = c.make(scene.get());
        EXPECT_EQ(readBack<std::shared_ptr<ScriptObject>>([&](duk_context* x) { c.push(x, object, PtrType::Strong); },
                                                          read, got),
                  "");
        // Compares the pointers, not the contents: a reader that gave back an equal copy would
        // fail here.
        EXPECT_EQ(got, object);

        // Filled with a live object beforehand, so that the nullptr expected below can only come
        // from the reader and not from a variable that was empty anyway.
        got = object;
        EXPECT_EQ(readBack<std::shared_ptr<ScriptObject>>([](duk_context* x) { duk_push_null(x); }, read, got), "");
        EXPECT_EQ(got, nullptr) << "null reads as an empty reference";

        // An empty reference reaches scripts as null.
        c.push(ctx, nullptr, PtrType::Strong);
        // Tells null from undefined, which a script would see as a different value.
        EXPECT_TRUE(duk_is_null(ctx, -1));
        duk_pop(ctx);

        // Taken before the push, when the top equals the index the next value will get. On an
        // empty stack that is 0, and the text expected is "Argument 0: Value is not a native
        // object".
        const int at = duk_get_top(ctx);
        EXPECT_EQ(readBack<std::shared_ptr<ScriptObject>>([](duk_context* x) { duk_push_number(x, 3); }, read, got),
                  "Argument " + std::to_string(at) + ": Value is not a native object");
    }
}

// Pushes through the binding layer for each type, since a strong hold would keep the object alive
// and the failure could not occur.
TEST_F(ScriptConversions, AWeaklyHeldObjectThatIsGoneFailsNamingTheArgument) {
    for (const SharedCase& c : sharedCases()) {
        SCOPED_TRACE(c.name);
        auto object = c.make(scene.get());
        // (The render targets' pushers always hold strongly.)
        dukglue::detail::make_script_object(ctx, object, PtrType::Weak);
        // Drops the test's own reference while the script object stays on the stack, which leaves
        // a holder with nothing behind it. This has to come after the push and before the read.
        object.reset();
        // Here the value is already on the stack, so its index is the top less one, unlike in the
        // round trip, where the index is taken before the push.
        const int at = duk_get_top(ctx) - 1;
        std::string failure;
        try {
            c.read(ctx, at);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        duk_pop(ctx);
        EXPECT_EQ(failure, "Argument " + std::to_string(at) + ": Native object was null");
    }
}

TEST_F(ScriptConversions, VectorsAreCopiedOutOfTheirArguments) {
    // The vector lands at index 0 and the number at index 1, the places the readers without an
    // index parameter take them from. Two readers run on the same stack, so the first must leave
    // its arguments where they are.
    dukglue::detail::push_owned_value(ctx, glm::vec3(1, 2, 3));
    duk_push_number(ctx, 0.5);
    EXPECT_EQ(readVec3Argument(ctx), glm::vec3(1, 2, 3));
    const auto [v3, n3] = readVec3AndNumberArguments(ctx);
    EXPECT_EQ(v3, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(n3, 0.5f);
    // Emptied so that the next vector is at index 0 again.
    duk_set_top(ctx, 0);

    dukglue::detail::push_owned_value(ctx, glm::vec2(4, 5));
    duk_push_number(ctx, 2);
    EXPECT_EQ(readVec2Argument(ctx, 0), glm::vec2(4, 5));
    const auto [v2, n2] = readVec2AndNumberArguments(ctx);
    EXPECT_EQ(v2, glm::vec2(4, 5));
    EXPECT_FLOAT_EQ(n2, 2.0f);
    duk_set_top(ctx, 0);

    // A reader that returns a vector by value has no empty reference to give, so null is a failure
    // here, while the shared object readers accept it. A vec3 is not shortened to a vec2 either.
    struct Failing {
        const char* name;
        std::function<void(duk_context*)> push;
        const char* failure;
    } failing[] = {
        {"null", [](duk_context* x) { duk_push_null(x); },
         "Argument 0: Value was null (native function expects reference)"},
        {"a vec3 for a vec2", [](duk_context* x) { dukglue::detail::push_owned_value(x, glm::vec3(1)); },
         "Argument 0: Incorrect native object type"},
        {"a number", [](duk_context* x) { duk_push_number(x, 1); }, "Argument 0: Value is not a native object"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.name);
        f.push(ctx);
        std::string failure;
        try {
            // The result is dropped because only the throw matters. Without one, failure stays
            // empty and matches none of the expected texts.
            readVec2Argument(ctx, 0);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        duk_set_top(ctx, 0);
        EXPECT_EQ(failure, f.failure);
    }
}

TEST_F(ScriptConversions, ColourTargetsComeFromAScriptArray) {
    auto first = std::make_shared<Camera::ColorRenderTarget>();
    auto second = std::make_shared<Camera::ColorRenderTarget>();
    duk_push_array(ctx);
    pushColorRenderTargetToScript(ctx, first);
    // Storing an element pops it, so the array is on top again for the next push. While a target
    // lies above it, the array is at -2.
    duk_put_prop_index(ctx, -2, 0);
    pushColorRenderTargetToScript(ctx, second);
    duk_put_prop_index(ctx, -2, 1);
    // Checks order and identity together, since the vectors compare their shared pointers one by
    // one.
    EXPECT_EQ(readColorRenderTargetsArgument(ctx, 0),
              (std::vector<std::shared_ptr<Camera::ColorRenderTarget>>{first, second}));
    duk_set_top(ctx, 0);

    // A lone target is refused instead of being taken as a list of one.
    pushColorRenderTargetToScript(ctx, first);
    std::string failure;
    try {
        readColorRenderTargetsArgument(ctx, 0);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    duk_set_top(ctx, 0);
    EXPECT_EQ(failure, "Argument 0: Value is not an array");
}

}  // namespace
}  // namespace BV::Diorel::Components
