#pragma once
// Whether shader framebuffer fetch may be used is decided above the OpenGL layer
// (GPU and device lists, experiments). That layer installs a policy factory here;
// each render context owns the policy it makes and asks it while it fills its
// shader profile. Without a factory framebuffer fetch stays off.

#include <memory>
#include <string_view>

namespace BV::OpenGL {

class IFramebufferFetchPolicy {
public:
    virtual ~IFramebufferFetchPolicy() = default;
    virtual bool isFramebufferFetchAllowed() const = 0;
    virtual bool shaderShouldReportFbfUsage() const = 0;
};

using FramebufferFetchPolicyFactory = std::unique_ptr<IFramebufferFetchPolicy> (*)();

// Null restores the default (no policy, framebuffer fetch off).
void registerFramebufferFetchPolicyFactory(FramebufferFetchPolicyFactory factory);
// Null when no factory is installed.
std::unique_ptr<IFramebufferFetchPolicy> makeFramebufferFetchPolicy();

// The shader profile's framebuffer-fetch fields.
struct FramebufferFetchProfile {
    bool allowed = false;      // an ES context and the policy allows it
    bool reportUsage = false;  // the policy's answer, whatever the context
    bool fetchEXT = false;
    bool fetchARM = false;
    bool supported = false;
};

// `extensions` is the context's space-separated extension list; only the exact
// names GL_EXT_shader_framebuffer_fetch and GL_ARM_shader_framebuffer_fetch
// count (not their non-coherent or depth-stencil forms). Desktop contexts never
// allow it: their shaders are not written for it. A null policy allows nothing.
FramebufferFetchProfile framebufferFetchProfile(bool isES, std::string_view extensions,
                                                const IFramebufferFetchPolicy* policy);

}  // namespace BV::OpenGL
