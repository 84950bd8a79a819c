#pragma once
// The host's extension of a lens's script API. A host that binds its own API for
// lenses installs a LensApiBindingDelegate; each scene lens then asks its factory
// once, when it is made, for the lens's binder, and the scene's event manager
// tells that binder of every frame after the queued script completions ran.

#include <memory>
#include <string>

namespace BV {
class JavaScriptEngine;
}

namespace BV::Diorel {
class Scene;
}

namespace BV {

// What the host bound for one lens; the lens effect owns it.
class LensApiBinder {
public:
    virtual ~LensApiBinder() = default;
    // Once per frame, on the scene's thread, after the scene's queued callbacks.
    virtual void onFrame() = 0;
};

class LensApiBindingFactory {
public:
    virtual ~LensApiBindingFactory() = default;
    // The binder for the lens with this id; engine is null for a scene without scripts.
    // An empty result binds nothing.
    virtual std::shared_ptr<LensApiBinder> createBinding(const std::string& lensId, Diorel::Scene& scene,
                                                         JavaScriptEngine* engine) = 0;
};

class LensApiBindingDelegate {
public:
    virtual ~LensApiBindingDelegate() = default;
    // Null when the host has nothing to bind.
    virtual std::shared_ptr<LensApiBindingFactory> getFactory() const = 0;
};

}  // namespace BV
