/*
 * Builds the context of a lens, choosing its graphics back end and the matching shared resources
 * once, at construction. A context made from a lens effect is first reduced to plain settings,
 * then given the effect's delegates and launch data. Sessions make the context's resources current
 * in the runtime and leave them again when they go out of scope.
 */
#include "Src/Diorel/Core/LensContext.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"

namespace BV::Diorel {

LensContext::LensContext(const LensContextSettings& settings)
    : waitForResources(settings.waitForResources),
      lensId(settings.lensId),
      lensRootPath(settings.rootPath + "/"),
      visibility(settings.visibility),
      executionContextSetter(settings.executionContextSetter) {
    // A current `DiorelContext` must exist before any lens context is made.
    auto* context = DiorelContext::current();
    // A lens that supports the second back end runs on it where that back end has a device.
    const bool metal = DiorelContext::getPreferredGraphicsApi() == 1 ||
                       (settings.metalSupported && context->getMtlResolver() != nullptr);
    // A preferred API of 1 decides alone; otherwise both the lens's support and a resolver are
    // needed. The resources and `graphicsApi` are set together so that they always name the same
    // back end.
    if (metal) {
        sharedResources = &context->getMtlSharedResources();
        graphicsApi = 1;
    } else {
        sharedResources = &context->getGLSharedResources();
        graphicsApi = 0;
    }
    if (!sharedResources)
        fail("sharedResources cannot be nullptr");
}

std::shared_ptr<LensContext> LensContext::create(const LensContextSettings& settings) {
    // The constructor is protected, so `make_shared` cannot reach it.
    return std::shared_ptr<LensContext>(new LensContext(settings));
}

std::shared_ptr<LensContext> LensContext::create(const ILensEffect* complexEffect, const std::string& rootPath) {
    if (!complexEffect)
        fail("complexEffect cannot be nullptr");
    LensContextSettings settings;
    settings.lensId = complexEffect->getLensId();
    settings.rootPath = rootPath;
    settings.waitForResources = complexEffect->getWaitForResources();
    settings.visibility = complexEffect->getVisibilityLevel();
    settings.executionContextSetter = complexEffect->getExecutionContextSetter();
    if (complexEffect->getMetalSupported()) {
        // Without a device for the second back end (no Vulkan here) the lens still runs, on OpenGL.
        if (DiorelContext::current()->getMtlResolver())
            settings.metalSupported = true;
        else
            BV_LOG_WARNING("[Diorel] Lens %s supports Metal, which has no device on this machine; it runs on OpenGL.\n",
                           settings.lensId.c_str());
    }
    auto context = create(settings);
    // The settings have no place for these two, so they are filled in after construction.
    context->delegates = std::make_unique<DelegateSet>(complexEffect);
    context->launchMetadata = complexEffect->getLaunchMetadata();
    return context;
}

LensContext::~LensContext() = default;

Infrastructure::SharedResources& LensContext::getSharedResources() const {
    // The pointer is a public field and can change after construction, hence the test on each use.
    if (!sharedResources)
        fail("sharedResources cannot be nullptr");
    return *sharedResources;
}

// Shares ownership, so the context lives at least as long as the session.
LensContext::Session::Session(std::shared_ptr<LensContext> context) : context_(std::move(context)) {
    if (!context_)
        fail("LensContext cannot be nullptr");
    if (!context_->sharedResources)
        fail("sharedResources cannot be nullptr.");
    enter(*context_->sharedResources);
}

// Holds no ownership here: `context_` stays empty and the caller must keep the context alive until
// the session ends.
LensContext::Session::Session(LensContext& context) {
    if (!context.sharedResources)
        fail("sharedResources cannot be nullptr.");
    enter(*context.sharedResources);
}

void LensContext::Session::enter(Infrastructure::SharedResources& resources) {
    DiorelContext::runtime().enterResources(resources);
    entered_ = true;
}

LensContext::Session::~Session() {
    // Runs before `context_` is released, so the resources are left while an owned context still
    // exists.
    if (entered_)
        DiorelContext::runtime().leaveResources();
}

}  // namespace BV::Diorel
