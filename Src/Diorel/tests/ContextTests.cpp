/*
 * Checks how a lens context picks its graphics back end and how a session makes that context's
 * shared resources current for one thread. A lens context is built from settings or from a lens
 * effect, and its graphicsApi and sharedResources have to agree: 0 goes with the OpenGL set and 1
 * with the Metal set of DiorelContext::current(). The expected back end is worked out at run time
 * from whether a Metal resolver exists, so the tests fit machines with and without a device. Other
 * tests follow the visibility level from the lens to its scene, its factory and its script
 * globals.
 */
#include <gtest/gtest.h>

#include <duktape.h>

#include <thread>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Effects/ComplexEffect.h"
#include "testing/engine/ExceptionMessage.h"

using namespace BV::Diorel;

TEST(LensContext, BackEndRootPathAndSessions) {
    LensContextSettings settings;
    settings.rootPath = "/lenses/a/";
    auto gl = LensContext::create(settings);
    // A slash is appended without looking for one already there, so "/lenses/a/" ends in two,
    // while "/lenses/7" further down becomes "/lenses/7/".
    EXPECT_EQ(gl->lensRootPath, "/lenses/a//");
    EXPECT_EQ(gl->graphicsApi, 0);
    EXPECT_EQ(gl->sharedResources, &DiorelContext::current()->getGLSharedResources());
    // Addresses are compared because the getter has to hand out one lasting object: a lens context
    // keeps only a pointer to it.
    EXPECT_EQ(&DiorelContext::current()->getGLSharedResources(), &DiorelContext::current()->getGLSharedResources());
    settings.metalSupported = true;
    auto metal = LensContext::create(settings);
    // The second back end takes the lens where it can serve it (a device); else OpenGL does.
    const bool served = DiorelContext::current()->getMtlResolver() != nullptr;
    EXPECT_EQ(metal->graphicsApi, served ? 1 : 0);
    EXPECT_EQ(metal->sharedResources, served ? &DiorelContext::current()->getMtlSharedResources()
                                             : &DiorelContext::current()->getGLSharedResources());
    EXPECT_EQ(metal->shared_from_this(), metal);

    {
        // Opening a session makes the lens's resources current on this thread and its destructor
        // clears them, so the closing brace of this block ends the session.
        LensContext::Session first(gl);
        EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), gl->sharedResources);
        try {
            // A thread holds one session at a time, even for a different lens. The refused
            // constructor must leave the first session's resources in place, which the check after
            // the join confirms.
            LensContext::Session second(*metal);
            ADD_FAILURE();
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), "Current Resolver is already set.");
        }
        // Another thread sees none of this session and may open its own.
        std::thread other([&] {
            EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), nullptr);
            LensContext::Session own(*metal);
            EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), metal->sharedResources);
        });
        // The join comes before the next check so that the other thread's session has opened and
        // closed by then, and this thread's resources must be untouched by it.
        other.join();
        EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), gl->sharedResources);
    }
    EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), nullptr);
    // This opens only because the destructor of the first session left the thread with no current
    // resources. A session can be made from a shared pointer as well as from a reference.
    LensContext::Session again(metal);
    EXPECT_THROW(LensContext::Session(std::shared_ptr<LensContext>()), BV::Exception);
}

// The resolvers are the context's own and are the ones its shared resources use.
TEST(DiorelContext, ResolversAreMadeOnceAndBackTheSharedResources) {
    DiorelContext* context = DiorelContext::current();
    ASSERT_NE(context, nullptr);
    Resolver* gl = context->getGLResolver();
    EXPECT_EQ(context->getGLResolver(), gl);
    EXPECT_EQ(context->getGLSharedResources().getResolver(), gl);
    Resolver* metal = context->getMtlResolver();
    EXPECT_EQ(context->getMtlResolver(), metal);
    // Without a Metal resolver the getter for its shared resources throws, so it may be called
    // only behind this check.
    if (metal) {
        EXPECT_EQ(context->getMtlSharedResources().getResolver(), metal);
    }
    // Either resolver may be null, and two nulls would compare equal, so the two are told apart
    // only when both exist.
    if (gl && metal) {
        EXPECT_NE(gl, metal);
    }
    EXPECT_EQ(context->getNullResolver(), nullptr);
    EXPECT_EQ(context->getSharedExperimentProvider().get(), context->getExperimentProvider());
}

// The second back end's shared resources are refused where it has no resolver.
TEST(DiorelContext, MetalSharedResourcesNeedAResolver) {
    // A separate context, not the current one, so its resolvers are not those the other tests have
    // already asked for.
    DiorelContext context;
    if (context.getMtlResolver()) {
        EXPECT_EQ(context.getMtlSharedResources().getResolver(), context.getMtlResolver());
    } else {
        EXPECT_EQ(BV::Testing::exceptionMessageOf([&] { context.getMtlSharedResources(); }), "mtlResolver is nullptr");
    }
}

// A lens nobody gave a level must get the least privileged one: no internal types, no internal script classes.
TEST(LensContext, UnsetLevelFailsClosed) {
    LensContextSettings settings;
    settings.rootPath = "/lenses/unset";
    auto lens = LensContext::create(settings);
    // The settings say nothing about visibility. DEFAULT and PUBLIC are the same value, which the
    // next line pins, so a forgotten level ends up public.
    EXPECT_EQ(lens->visibility, Infrastructure::VisibilityLevel::DEFAULT);
    EXPECT_EQ(Infrastructure::VisibilityLevel::DEFAULT, Infrastructure::VisibilityLevel::PUBLIC);

    Scene scene(lens);
    EXPECT_EQ(scene.getScriptManager()->getBinder().getLevel(), Infrastructure::VisibilityLevel::PUBLIC);
    // The same scene refuses this name and accepts the next, which shows that the refusal does not
    // come from a factory with no types.
    EXPECT_FALSE(scene.canCreate("Component.PrefabInstantiator"));
    EXPECT_TRUE(scene.canCreate("SceneObject"));

    Serialization::Factory factory;
    auto make = [](Scene*, const BV::uid& id) -> Serialization::ISerializable* { return new SceneObject(id); };
    // The name is registered, so the exceptions below come from the level check and not from an
    // unknown type.
    factory.addActivator("Component.InternalOnly", make, Infrastructure::VisibilityLevel::INTERNAL);
    EXPECT_THROW(factory.create<Serialization::ISerializable>("Component.InternalOnly", &scene, BV::uid()),
                 VisibilityFailException);
    // A scene with no lens has no level to read, and that must be refused just like a public lens.
    Scene sceneWithoutLens(nullptr);
    EXPECT_THROW(factory.create<Serialization::ISerializable>("Component.InternalOnly", &sceneWithoutLens, BV::uid()),
                 VisibilityFailException);

    duk_context* c = scene.getScriptManager()->getEngine()->getContext();
    // typeof gives "undefined" for a missing global instead of throwing, so one expression covers
    // all three names. getTime is there to show that the public globals were bound. A result of 0
    // means the script ran, so the string read next is its value and not an error.
    ASSERT_EQ(duk_peval_string(c, "typeof SceneConfig + ',' + typeof sceneConfig + ',' + typeof getTime"), 0);
    EXPECT_STREQ(duk_safe_to_string(c, -1), "undefined,undefined,function");
    duk_pop(c);
}

// A lens whose information says it supports the second back end runs on it wherever that
// back end can serve (it has a device); elsewhere it stays on OpenGL.
TEST(LensContext, ALensThatSupportsTheSecondBackEndRunsOnIt) {
    // The override is the only thing that asks for Metal here: create() has to read it from the
    // effect, as no settings are filled in by hand.
    struct MetalLens : BV::ComplexEffect {
        bool getMetalSupported() const override { return true; }
    } effect;
    effect.lensId = "metal";
    auto context = LensContext::create(&effect, "/lenses/metal");
    const bool served = DiorelContext::current()->getMtlResolver() != nullptr;
    EXPECT_EQ(context->graphicsApi, served ? 1 : 0);
    EXPECT_EQ(context->sharedResources, served ? &DiorelContext::current()->getMtlSharedResources()
                                               : &DiorelContext::current()->getGLSharedResources());
    BV::ComplexEffect plain;
    EXPECT_EQ(LensContext::create(&plain, "/lenses/plain")->graphicsApi, 0);
}

TEST(LensContext, MadeFromTheLensEffect) {
    try {
        LensContext::create(static_cast<const BV::ComplexEffect*>(nullptr), "/lens");
        ADD_FAILURE();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "complexEffect cannot be nullptr");
    }

    BV::ComplexEffect effect;
    effect.lensId = "lens-7";
    effect.waitForResources = true;
    int setterCalls = 0;
    // The counter proves two things at once: after the call through the context it is 1, so
    // create() did not run the setter itself and the context's setter reaches this lambda.
    effect.executionContextSetter = [&setterCalls] {
        ++setterCalls;
        return BV::Common::Detail::GuardPtr();
    };
    auto unset = LensContext::create(&effect, "/lenses/7");
    EXPECT_EQ(unset->visibility, Infrastructure::VisibilityLevel::DEFAULT);
    EXPECT_EQ(unset->lensId, "lens-7");
    EXPECT_EQ(unset->lensRootPath, "/lenses/7/");
    EXPECT_TRUE(unset->waitForResources);
    EXPECT_EQ(unset->graphicsApi, 0);
    ASSERT_NE(unset->delegates, nullptr);
    unset->executionContextSetter();
    EXPECT_EQ(setterCalls, 1);

    // The level is read when a context is made, so the changed effect needs a new context to show
    // it.
    effect.visibility = Infrastructure::VisibilityLevel::INTERNAL;
    auto internal = LensContext::create(&effect, "/lenses/7");
    EXPECT_EQ(internal->visibility, Infrastructure::VisibilityLevel::INTERNAL);
}
