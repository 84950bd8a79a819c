/*
 * Plugs the OpenGL functions into hook points of the common and image code: string reading,
 * compressed format queries, debug markers, GPU profiling, graphics information and context
 * switching. Start-up calls initialiseOpenGL, which registers the hooks, one time however often it
 * is repeated, and then reports the library as initialised. The callbacks look at the capability
 * record and the current context when they run, not while they are being set up here.
 */
#include "Src/OpenGL/internal/OpenGLRegistration.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Environment.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Profiling/GLMarkers.h"
#include "Src/Common/Profiling/GPUContextRecorder.h"
#include "Src/Common/Utils.h"
#include "Src/Image/Formats/GPUCompressedFormats.h"
#include "Src/OpenGL/FenceSyncObject.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/OpenGL/OpenGLContextStack.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>

#include <mutex>

namespace BV::OpenGL {

namespace {

class DebugMarkerHook : public IGLDebugMarkerHook {
public:
    // The context is tested first because caps() fills its record once, from the context current
    // at the first query; asking without one would settle the record for the whole process.
    bool hasDebugMarkers() override { return getOpenGLContext() && caps()->debugMarker; }
    void insertEventMarker(int length, const char* text) override {
        if (bvglInsertEventMarkerEXT)
            bvglInsertEventMarkerEXT(length, text);
    }
    void pushGroupMarker(int length, const char* text) override {
        if (bvglPushGroupMarkerEXT)
            bvglPushGroupMarkerEXT(length, text);
    }
    void popGroupMarker() override {
        if (bvglPopGroupMarkerEXT)
            bvglPopGroupMarkerEXT();
    }
};

// GPU markers: fences and the recorder threads' shared contexts.
class GPUProfilingHooks : public IGPUProfilingHooks {
public:
    bool fencesSupported() override { return FenceSyncObject::isSupportedNatively(); }
    void* currentContext() override { return getOpenGLContext(); }
    void* createSharedContext(void* recorded) override { return createOpenGLContext(static_cast<Context>(recorded)); }
    // Goes straight to the platform rather than through the context stack, so nothing is saved for
    // a later pop; null leaves the calling thread without a context.
    void makeCurrent(void* context) override {
        if (context)
            setOpenGLContext(static_cast<Context>(context));
        else
            releaseOpenGLThread();
    }
    void deleteContext(void* context) override { deleteOpenGLContext(static_cast<Context>(context)); }
    std::shared_ptr<FenceSyncObject> createFence() override {
        FenceSyncObject fence = FenceSyncObject::create(FenceSyncObject::FlushMode::None);
        // A fence without a handle becomes a null pointer, so callers can test the pointer instead
        // of looking into the object.
        if (!fence.handle())
            return nullptr;
        return std::make_shared<FenceSyncObject>(fence);
    }
    // Gives up after the fence's own limit rather than waiting for ever.
    bool clientWait(FenceSyncObject& fence) override { return fence.clientWait(FenceSyncObject::WAIT_FOREVER); }
    void removeFence(FenceSyncObject& fence) override { fence.remove(); }
};

const char* readGlString(unsigned name) {
    // glGetString needs a current context, so without one the answer is null and callers have to
    // allow for that.
    if (!getOpenGLContext())
        return nullptr;
    return reinterpret_cast<const char*>(glGetString(name));
}

// ES 3 contexts take every ETC2 format as it is.
bool takesCompressedFormat(ImageCompressedFormat format) {
    // At version 3000 or above ETC1_RGB8 is refused even if etc1Texture is set, while the other
    // formats are accepted; below 3000 only ETC1_RGB8 can be accepted, and only with that flag.
    if (format == ImageCompressedFormat::ETC1_RGB8) {
        // Only contexts that list the ETC1 extension take the OES format; desktop
        // drivers reject it, and ETC1 data then goes up as ETC2 or is decoded.
        return getGLESVersion() < 3000 && caps()->etc1Texture;
    }
    return getGLESVersion() >= 3000;
}

}  // namespace

void registerFoundationHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        Utils::registerGlStringReader(&readGlString);
        ImageFormats::registerGPUCompressedFormatQuery(&takesCompressedFormat);
        BVGLMarkers::registerHook(std::make_shared<DebugMarkerHook>());
        GPUProfiling::registerHooks(std::make_shared<GPUProfilingHooks>());
        Environment::GraphicsReaders readers;
        readers.gpuModel = [] { return static_cast<std::int32_t>(caps()->gpuModel); };
        readers.rendererType = [] { return static_cast<std::int32_t>(getRendererType()); };
        readers.rendererName = []() -> const char* { return caps()->renderer; };
        Environment::registerGraphicsReaders(readers);
        // Push and pop use the same mode and the calling thread's stack, so a switch has to be
        // undone on the thread that made it.
        BrevantCoreContext::registerContextSwitch(
            [](Context context) { pushOpenGLContext(context, PushOpenGLContextMode::UseStackTop); },
            [] { popOpenGLContext(PushOpenGLContextMode::UseStackTop); });
        // Clearing the render context member resets its shader cache and keeps the object itself;
        // a core without a render context is left alone.
        BrevantCoreContext::registerMemberClearer(BrevantCoreContext::ClearedMember::RenderContext,
                                                  [](BrevantCoreContext& core) {
                                                      if (const auto& renderContext = core.renderContextSlot())
                                                          renderContext->resetShaderCache();
                                                  });
    });
}

namespace {
bool registerPlugins() {
    registerFoundationHooks();
    return true;
}
}  // namespace

}  // namespace BV::OpenGL

namespace BV::StartUp {

// vistrel_opengl's initialiser, called by the start-up of every program that links it.
void initialiseOpenGL() {
    BV::OpenGL::registerPlugins();
    libraryInitialised("vistrel_opengl");
}

}  // namespace BV::StartUp
