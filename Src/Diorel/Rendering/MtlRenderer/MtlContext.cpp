/*
 * Owns the process-wide Metal context as a function-local static and hands the same object to the
 * scene framework. Shader libraries are looked up by their source text and made on a miss, with
 * requests and hits counted on the way.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"

#include "Src/Diorel/Core/DiorelContext.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "platform/metal/MetalDevice.h"

namespace BV::Diorel::Rendering {

MtlContext::MtlContext() : device(Mtl::Device::systemDefault()), caps(1, false) {}
MtlContext::~MtlContext() = default;

namespace {
MtlContext*& madeContext() {
    static MtlContext* made = nullptr;
    return made;
}
}  // namespace

MtlContext& MtlContext::current() {
    static MtlContext context;
    madeContext() = &context;
    return context;
}

MtlContext* MtlContext::currentIfMade() { return madeContext(); }

void MtlContext::registerWithSceneFramework() {
    // The deleter does nothing because the context is a static object: the last shared pointer to
    // go must not delete it.
    DiorelContext::registerMtlContextFactory(
        [] { return std::shared_ptr<MtlContext>(&MtlContext::current(), [](MtlContext*) {}); });
}

// The source must not be null. Its whole text is the key, so equal texts in different strings
// share one library.
std::shared_ptr<MtlShaderLibrary> MtlContext::getShaderLibrary(const std::shared_ptr<const std::string>& source) {
    ++stats.shaderLibraryRequests;
    if (auto cached = libraryCache.get(*source)) {
        ++stats.shaderLibraryHits;
        return cached;
    }
    auto library = std::make_shared<MtlShaderLibrary>(source);
    libraryCache.putInternal(*source, library);
    return library;
}

}  // namespace BV::Diorel::Rendering
