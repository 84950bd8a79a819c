#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/BinFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key TYPE_KEY("type");

// A lens-supplied name that is absolute or climbs with ".." would leave the lens folder.
bool leavesRoot(const std::string& name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}
}  // namespace

BinAsset::BinAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Resources::BinFileProvider> provider)
    : Asset(scene, id), provider_(std::move(provider)) {}

BinAsset::BinAsset(Scene* scene, std::shared_ptr<Resources::BinFileProvider> provider)
    : Asset(scene), provider_(std::move(provider)) {}

void BinAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    provider_.reset();
    context->begin(PROVIDER);
    // A provider-less asset writes an empty record: it reads back as provider-less instead
    // of failing the whole scene. A missing record is the context's error.
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Resources::BinFileProvider>(context->deserializeSerializable(nullptr));
    context->end();
}

void BinAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // Always written, empty without a provider.
    context->begin(PROVIDER);
    if (provider_)
        provider_->write(context);
    context->end();
}

Asset* BinAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    return new BinAsset(getScene(), provider_);
}

std::shared_ptr<BinFile> BinAsset::acquire() {
    if (!provider_)
        return nullptr;
    provider_->acquire();
    return provider_->getFile();
}

std::string BinAsset::readText() const {
    if (!provider_)
        fail("Cannot read text, missing provider.");
    // The provider's own file, whether or not it has been acquired yet. Only the host's
    // downloads are absolute; a lens name stays inside its folder or archive.
    const auto& info = provider_->getFileInfo();
    if (info.location != Serialization::FileLocation::ABSOLUTE && leavesRoot(info.name))
        fail("Cannot read text outside the lens: " + info.name);
    const std::string path = info.getFullPath();
    if (FileUtils::isDirectory(path))
        throw Exception("Cannot read text from directory");
    return FileUtils::readFileToString(path);
}

void BinAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<BinAsset, Asset>("BinAsset", PUBLIC);
    binder.addExternalMethod(
        "readText", [](BinAsset& self) { return self.readText(); }, INTERNAL);
    binder.addProperty("control", &BinAsset::getProviderForScript, &BinAsset::setProviderForScript, INTERNAL);
    binder.endClass();
}

template <typename Self>
void ModelAsset<Self>::bindScript(Scripting::Binder& binder) {
    const std::string_view type = Self::typeNameString;
    binder.beginClass<Self, BinAsset>(std::string(type.substr(type.rfind('.') + 1)), Self::SCRIPT_LEVEL);
    binder.endClass();
}

template class ModelAsset<DepthExtractionModel>;
template class ModelAsset<FacialExpressionModel>;
template class ModelAsset<SegmentationModel>;
template class ModelAsset<SkeletonModel>;
template class ModelAsset<HairSimulationColliderAsset>;

}  // namespace BV::Diorel::Primitives
