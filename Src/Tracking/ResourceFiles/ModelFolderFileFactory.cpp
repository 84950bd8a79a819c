/*
 * Serves a model's files from its own folder first and from the networks folder second, choosing
 * at creation by which path exists. A name found in neither gets the model folder's file, so a
 * later read reports that path.
 */
#include "Src/Tracking/ResourceFiles/ModelFolderFileFactory.h"

#include "Src/Common/Utils.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"

namespace BV::Tracking {

std::unique_ptr<OE::File> ModelFolderFileFactory::CreateFile(const std::string& name) {
    auto local = std::make_unique<ResourceFile>(basePath_ + "/" + name);
    if (local->Exists())
        return local;
    const std::string other = networksFolderPath(name);
    if (other.empty())
        return local;
    auto shared = std::make_unique<ResourceFile>(other);
    if (!shared->Exists())
        return local;
    return shared;
}

std::unique_ptr<OE::FileFactory> ModelFolderFileFactory::SubFactory(const std::string& name) {
    // The empty second argument turns the networks fallback off for everything below a subfolder.
    return std::make_unique<ModelFolderFileFactory>(basePath_ + "/" + name, std::string());
}

std::string ModelFolderFileFactory::networksFolderPath(const std::string& name) const {
    if (networksFolder_.empty())
        return {};
    return Utils::joinInsideRoot(networksFolder_, name).value_or(std::string());
}

}  // namespace BV::Tracking
