#pragma once
// The per-lens context every scene of a lens keeps.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Src/Common/Base/Guard.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace velmo::lenses {
class LaunchData;
}

namespace BV {
class ILensEffect;
class DelegateSet;
}  // namespace BV

namespace BV::Diorel {
namespace Infrastructure {
class SharedResources;
}

// What the lens effect hands the context when it makes it.
struct LensContextSettings {
    std::string lensId;
    std::string rootPath;
    bool waitForResources = false;
    bool metalSupported = false;
    // Unset, a lens gets the least privileged level, so forgetting it hides internal API.
    int32_t visibility = Infrastructure::VisibilityLevel::DEFAULT;
    std::function<Common::Detail::GuardPtr()> executionContextSetter;
};

class LensContext : public std::enable_shared_from_this<LensContext> {
public:
    static std::shared_ptr<LensContext> create(const LensContextSettings& settings);
    // The context of a lens effect: its id, flag, level, setter and delegates; fails with
    // "complexEffect cannot be nullptr" without one.
    static std::shared_ptr<LensContext> create(const ILensEffect* complexEffect, const std::string& rootPath);
    virtual ~LensContext();

    // Fails with "sharedResources cannot be nullptr" when missing.
    Infrastructure::SharedResources& getSharedResources() const;

    bool waitForResources = false;
    std::string lensId;
    // The root path with "/" appended.
    std::string lensRootPath;
    // The host's delegates of the lens effect; empty for a context made from settings alone.
    std::unique_ptr<DelegateSet> delegates;
    Infrastructure::SharedResources* sharedResources = nullptr;
    int32_t visibility = Infrastructure::VisibilityLevel::DEFAULT;
    // 0 OpenGL, 1 Metal.
    int32_t graphicsApi = 0;
    std::function<Common::Detail::GuardPtr()> executionContextSetter;
    // What the host handed the lens when it started it (the lens effect's own); none for an
    // ordinary start.
    std::shared_ptr<const velmo::lenses::LaunchData> launchMetadata;

    // The span during which this lens's shared resources are current.
    class Session {
    public:
        explicit Session(std::shared_ptr<LensContext> context);
        explicit Session(LensContext& context);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

    private:
        void enter(Infrastructure::SharedResources& resources);

        std::shared_ptr<LensContext> context_;
        bool entered_ = false;  // no allocation: one per frame
    };

protected:
    explicit LensContext(const LensContextSettings& settings);
};

}  // namespace BV::Diorel
