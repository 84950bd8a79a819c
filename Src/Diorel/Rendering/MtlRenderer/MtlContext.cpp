#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"

#include "Src/Diorel/Core/DiorelContext.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "platform/metal/MetalDevice.h"

namespace BV::Diorel::Rendering {

std::shared_ptr<MtlShaderLibrary> MtlContext::RuntimeCache::get(const std::string& key) {
    auto found = entries.find(key);
    if (found == entries.end())
        return nullptr;
    recency.erase(found->second.recency);
    found->second.recency = recency.insert(recency.end(), key);
    return found->second.value;
}

void MtlContext::RuntimeCache::putInternal(const std::string& key, std::shared_ptr<MtlShaderLibrary> value) {
    if (!value)
        throw Exception("[Diorel Cache] cache cannot put nullptr value!");
    if (auto found = entries.find(key); found != entries.end()) {
        BV_LOG_INFO("[Diorel Cache] cache value already exists!, Overwriting\n");
        found->second.value = std::move(value);
        recency.erase(found->second.recency);
        found->second.recency = recency.insert(recency.end(), key);
        return;
    }
    entries.emplace(key, Entry{std::move(value), recency.insert(recency.end(), key)});
    while (recency.size() > capacity) {
        entries.erase(recency.front());
        recency.pop_front();
    }
}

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
    DiorelContext::registerMtlContextFactory(
        [] { return std::shared_ptr<MtlContext>(&MtlContext::current(), [](MtlContext*) {}); });
}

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
