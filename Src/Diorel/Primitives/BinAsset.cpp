#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key TYPE_KEY("type");
}  // namespace

BinAsset::BinAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Resources::BinFileProvider> provider)
    : Asset(scene, id), provider_(std::move(provider)) {}

BinAsset::BinAsset(Scene* scene, std::shared_ptr<Resources::BinFileProvider> provider)
    : Asset(scene), provider_(std::move(provider)) {}

void BinAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    provider_.reset();
    if (!context->hasValue(PROVIDER))
        return;
    context->begin(PROVIDER);
    // A provider-less asset writes an empty record; it reads back as provider-less rather
    // than failing the whole scene.
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Resources::BinFileProvider>(context->deserializeSerializable(nullptr));
    context->end();
}

void BinAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->begin(PROVIDER);
    if (provider_)
        provider_->write(context);
    context->end();
}

Asset* BinAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) {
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
    // The provider's own file, whether or not it has been acquired yet.
    const std::string path = provider_->getFileInfo().getFullPath();
    if (FileUtils::isDirectory(path))
        throw Exception("Cannot read text from directory");
    return FileUtils::readFileToString(path);
}

void BinAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<BinAsset, Asset>("BinAsset", PUBLIC);
    binder.addExternalMethod(
        "readText", [](BinAsset& self) { return self.readText(); }, INTERNAL);
    binder.addProperty(
        "control", [](BinAsset& self) { return self.getProvider(); },
        [](BinAsset& self, std::shared_ptr<Resources::BinFileProvider> provider) {
            self.setProvider(std::move(provider));
        },
        INTERNAL);
    binder.endClass();
}

template <typename Self>
void ModelAsset<Self>::bindScript(Scripting::Binder& binder) {
    const std::string_view type = Self::TYPE;
    binder.beginClass<Self, BinAsset>(std::string(type.substr(type.rfind('.') + 1)), Self::SCRIPT_LEVEL);
    binder.endClass();
}

template class ModelAsset<DepthExtractionModel>;
template class ModelAsset<FacialExpressionModel>;
template class ModelAsset<SegmentationModel>;
template class ModelAsset<SkeletonModel>;
template class ModelAsset<HairSimulationColliderAsset>;

}  // namespace BV::Diorel::Primitives
