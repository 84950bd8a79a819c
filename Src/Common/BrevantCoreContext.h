#pragma once
// The engine's home for everything that belongs to one OpenGL context: one
// BrevantCoreContext per OpenGL context, kept in a process-wide table keyed by
// the context handle. Members are created on demand by their owners'
// accessors (GLRenderContext::getCurrent, TexturePool::Instance, ...) through
// the slots below; the table lookup takes a mutex, the members take none and
// are used only on threads where that OpenGL context is current.
//
// The context is the foundation's; most members belong to higher layers (GL
// contexts, the render context, textures). Those layers install the hooks
// below when they are linked into a program: how to find the current context,
// how to make a context current for a while, and how to clear their members.

#include "Src/Common/Performance/PerformanceStatistics.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Platform::GL {
struct ContextRecord;
}

namespace BV {

namespace OpenGL {
// The platform's context handle (Src/PlatformSpecific/OpenGLContext.h).
using Context = ::Platform::GL::ContextRecord*;
}  // namespace OpenGL

class PlatformSpecificContext;
class GLRenderContext;
class TexturePool;
class ResourceManager;
class MapPool;
class ShDrawTexture;
class ShDrawLine;
class ShDrawLines3D;
class TimeMachine;
class Shader;
class FrameBuffer;
// Idle frame buffers by (width, height); the same map as FrameBuffer.h names.
using FboPools = std::map<std::pair<int, int>, std::vector<FrameBuffer*>>;
namespace Experiment {
class ExperimentProvider;
}
class BrevantCoreContext;
namespace Diorel {
class DiorelContext;
// Made beside DiorelContext itself, so only users of the scene framework link it.
std::shared_ptr<DiorelContext> makeDiorelContext(BrevantCoreContext* engineContext);
}  // namespace Diorel
namespace Tracking::Face {
class FaceFeatureDetectorFactory;
}

// Eighteen words the forward renderer keeps for crash reports.
struct CrashRecord {
    std::array<std::int64_t, 18> words{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 0, -1};
};

class BrevantCoreContext {
public:
    // The members a higher layer clears when the context is cleared, in clearOpenGL's order.
    enum class ClearedMember { TexturePool, PlatformContext, RenderContext };
    using MemberClearer = void (*)(BrevantCoreContext& context);

    // The calling thread's current OpenGL context (Src/PlatformSpecific). A program
    // without that library makes no OpenGL context, so none is current.
    static void registerCurrentContextReader(OpenGL::Context (*reader)());
    // Makes a context current for a while and gives the thread back what it
    // had (Src/OpenGL's context stack). Without it, deleting the engine context of
    // a context that is not current fails naming vistrel_opengl.
    static void registerContextSwitch(void (*push)(OpenGL::Context), void (*pop)());
    // A member filled without its clearer fails the clear naming the member's library.
    static void registerMemberClearer(ClearedMember member, MemberClearer clearer);
    // Whether the resource manager still holds resources (the texture layer); a filled
    // resource manager without it fails the clear naming vistrel_gl_textures.
    static void registerResourceManagerCheck(bool (*holdsResources)(ResourceManager& manager));

    BrevantCoreContext();
    BrevantCoreContext(const BrevantCoreContext&) = delete;
    BrevantCoreContext& operator=(const BrevantCoreContext&) = delete;
    ~BrevantCoreContext();

    // The stored pointer for the calling thread's current OpenGL context. With
    // create false and no entry, a reference to a process-wide empty pointer.
    // The reference stays valid until the entry is removed.
    static std::shared_ptr<BrevantCoreContext>& getSharedContext(bool create);
    static BrevantCoreContext* getContext(bool create) { return getSharedContext(create).get(); }
    // Removes and destroys the engine context of glContext when only the table
    // still refers to it; clears its GPU objects with glContext current.
    static void deleteContextForEglContext(OpenGL::Context glContext);
    static void deleteCurrentContext();

    // Releases the GPU objects (clearOpenGL) and warns about a non-empty
    // resource manager.
    void clear();
    void clearOpenGL();

    CrashRecord* getCrashRecord() { return crashRecord_.get(); }

    void setExperimentProvider(const std::shared_ptr<Experiment::ExperimentProvider>& provider) {
        experimentProvider_ = provider;
    }
    Experiment::ExperimentProvider* getExperimentProvider() const { return experimentProvider_.get(); }
    std::shared_ptr<Experiment::ExperimentProvider>& getSharedExperimentProvider() { return experimentProvider_; }

    // Never creates with create false; creates at most once.
    Diorel::DiorelContext* getDiorelContext(bool create) {
        if (!diorelContext_ && create)
            diorelContext_ = Diorel::makeDiorelContext(this);
        return diorelContext_.get();
    }

    // Slots filled by the owners' accessors.
    PerformanceStatistics& getPerformanceStatistics() { return performanceStatistics_; }
    // Filled by platformContextOf (Src/PlatformSpecific/PlatformSpecificContext.h).
    std::shared_ptr<PlatformSpecificContext>& platformContextSlot() { return platformContext_; }
    std::shared_ptr<GLRenderContext>& renderContextSlot() { return renderContext_; }
    std::shared_ptr<TexturePool>& texturePoolSlot() { return texturePool_; }
    std::shared_ptr<ResourceManager>& resourceManagerSlot() { return resourceManager_; }
    std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory>& faceFeatureDetectorFactory() {
        return faceFeatureDetectorFactory_;
    }
    std::shared_ptr<MapPool>& mapPoolSlot() { return mapPool_; }
    std::shared_ptr<ShDrawTexture>& textureDrawerSlot(bool swapRedBlue) {
        return swapRedBlue ? textureDrawerSwapRB_ : textureDrawer_;
    }
    std::shared_ptr<ShDrawLine>& lineDrawerSlot() { return lineDrawer_; }
    std::shared_ptr<ShDrawLines3D>& lines3DDrawerSlot() { return lines3DDrawer_; }
    std::shared_ptr<FboPools>& fboPoolsSlot() { return fboPools_; }
    std::shared_ptr<TimeMachine>& timeMachineSlot() { return timeMachine_; }
    // The engine shader bound last (maintained by Shader::bind / unbind).
    Shader*& currentShader() { return currentShader_; }

private:
    // Declaration order is teardown order, reversed.
    PerformanceStatistics performanceStatistics_;
    std::shared_ptr<PlatformSpecificContext> platformContext_;
    std::unique_ptr<CrashRecord> crashRecord_;
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider_;
    std::shared_ptr<GLRenderContext> renderContext_;
    std::shared_ptr<Diorel::DiorelContext> diorelContext_;
    std::shared_ptr<TexturePool> texturePool_;
    std::shared_ptr<ResourceManager> resourceManager_;
    std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> faceFeatureDetectorFactory_;
    std::shared_ptr<MapPool> mapPool_;
    std::shared_ptr<ShDrawTexture> textureDrawer_;
    std::shared_ptr<ShDrawTexture> textureDrawerSwapRB_;
    std::shared_ptr<ShDrawLine> lineDrawer_;
    std::shared_ptr<ShDrawLines3D> lines3DDrawer_;
    std::shared_ptr<FboPools> fboPools_;
    std::shared_ptr<TimeMachine> timeMachine_;
    Shader* currentShader_ = nullptr;
};

}  // namespace BV
