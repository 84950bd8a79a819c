/*
 * Decides whether shaders may read the framebuffer directly, from the context kind, the extension
 * list and a policy object. The policy comes from a factory that must be registered first; without
 * one the policy is null and fetch is not allowed. The listed extensions matter only once fetch is
 * allowed, whereas reportUsage depends on the policy alone.
 */
#include "Src/OpenGL/FramebufferFetchPolicy.h"

#include <atomic>

namespace BV::OpenGL {

namespace {

std::atomic<FramebufferFetchPolicyFactory> installedFactory{nullptr};

// Compares whole words, because a plain substring search for GL_EXT_shader_framebuffer_fetch would
// also match GL_EXT_shader_framebuffer_fetch_non_coherent.
bool listsExactly(std::string_view extensions, std::string_view name) {
    while (!extensions.empty()) {
        const std::size_t start = extensions.find_first_not_of(" \t\n\r");
        if (start == std::string_view::npos)
            return false;
        extensions.remove_prefix(start);
        const std::size_t end = extensions.find_first_of(" \t\n\r");
        if (extensions.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            return false;
        extensions.remove_prefix(end);
    }
    return false;
}

}  // namespace

void registerFramebufferFetchPolicyFactory(FramebufferFetchPolicyFactory factory) { installedFactory.store(factory); }

std::unique_ptr<IFramebufferFetchPolicy> makeFramebufferFetchPolicy() {
    // Loaded once, so the pointer tested is the pointer called even if another thread registers a
    // different factory meanwhile.
    const FramebufferFetchPolicyFactory factory = installedFactory.load();
    return factory ? factory() : nullptr;
}

FramebufferFetchProfile framebufferFetchProfile(bool isES, std::string_view extensions,
                                                const IFramebufferFetchPolicy* policy) {
    FramebufferFetchProfile profile;
    profile.allowed = isES && policy && policy->isFramebufferFetchAllowed();
    profile.reportUsage = policy && policy->shaderShouldReportFbfUsage();
    const bool listedEXT = listsExactly(extensions, "GL_EXT_shader_framebuffer_fetch");
    const bool listedARM = listsExactly(extensions, "GL_ARM_shader_framebuffer_fetch");
    profile.fetchEXT = listedEXT && profile.allowed;
    profile.fetchARM = listedARM && profile.allowed;
    profile.supported = (listedEXT || listedARM) && profile.allowed;
    return profile;
}

}  // namespace BV::OpenGL
