/*
 * Connects a model file of the lens with the placeholders and file handle that neural models take
 * from it. There are two ways in: the constructors with a provider, file or path, like
 * updateModel, parse the network and derive the placeholders, while read takes them from scene
 * data without parsing the network. In both, loadModelFile turns the provider's file name into the
 * handle, and getModelFile makes up for it later if the file was not there yet. The provider must
 * be set before setupPlaceholders, which throws without a file.
 */
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"

#include <istream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"

namespace BV::Diorel::Features::NN::Primitives {

namespace {
namespace Keys {
// Names stored in scene data: the plural key is for the array, the singular one for its elements.
// NNModel stores its own placeholders under the same names.
constexpr Serialization::Key INPUTS("inputs");
constexpr Serialization::Key INPUT("input");
constexpr Serialization::Key OUTPUTS("outputs");
constexpr Serialization::Key OUTPUT("output");
}  // namespace Keys

// Scene and lens context may both be missing; the path is then passed on without a root folder.
IO::FileInfo lensFile(Scene* scene, const std::string& path) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return IO::FileInfo(path, lens ? lens->lensRootPath : std::string(), 0);
}

glm::vec3 shapeOf(const ZavaVid::TensorShape& shape) {
    return {static_cast<float>(shape.width), static_cast<float>(shape.height), static_cast<float>(shape.channels)};
}
}  // namespace

MLAsset::MLAsset(Scene* scene, std::shared_ptr<Resources::BinFileProvider> provider)
    : BinAsset(scene, std::move(provider)) {
    setupPlaceholders();
}

MLAsset::MLAsset(Scene* scene, const IO::FileInfo& info)
    : MLAsset(scene, std::make_shared<Resources::BinFileProvider>(scene, info)) {}

MLAsset::MLAsset(Scene* scene, const std::string& path) : MLAsset(scene, lensFile(scene, path)) {}

void MLAsset::setupPlaceholders() {
    auto file = getProvider() ? acquire() : nullptr;
    if (!file)
        throw Exception("N\\A");
    loadModelFile(file->getFileName());
    auto stream = modelFile_->OpenStream();
    const auto network = ZavaVid::LoadNetworkDefinition(*stream, ZavaVid::Backend::DarIDO, true);
    // The old lists are cleared only after the new network has been parsed, so a definition that
    // cannot be read leaves the placeholders as they were.
    inputs_.clear();
    for (const auto& declared : network->GetInputs()) {
        auto input = std::make_shared<InputPlaceholder>();
        input->setName(declared.name);
        input->setShape(shapeOf(declared.shape));
        inputs_.push_back(std::move(input));
    }
    outputs_.clear();
    for (const auto& declared : network->GetOutputs()) {
        auto output = std::make_shared<OutputPlaceholder>();
        output->setName(declared.name);
        output->setShape(shapeOf(declared.shape));
        outputs_.push_back(std::move(output));
    }
}

// The factory is opened on the folder and asked for the bare name, so the full path has to be
// split first.
void MLAsset::loadModelFile(const std::string& fileName) {
    const auto [folder, name] = Utils::splitPath(Utils::normalizedPath(fileName));
    modelFile_ = ResourceFileFactory(folder).CreateFile(name);
}

// A null result is not final: while no file is to be had, each call asks the provider again.
const std::shared_ptr<OE::File>& MLAsset::getModelFile() {
    if (!modelFile_ && getProvider())
        if (auto file = acquire())
            loadModelFile(file->getFileName());
    return modelFile_;
}

// Models that were given this asset earlier keep their cloned placeholders and old file handle
// until setModel is called on them again.
void MLAsset::updateModel(const std::string& path) {
    setProvider(std::make_shared<Resources::BinFileProvider>(getScene(), lensFile(getScene(), path)));
    setupPlaceholders();
}

void MLAsset::read(Serialization::IDeserializationContext* context) {
    BinAsset::read(context);
    if (const auto& provider = getProvider(); provider && provider->isLoaded())
        if (auto file = acquire())
            loadModelFile(file->getFileName());
    // Without clearing, a second read would append to the placeholders of the first.
    inputs_.clear();
    outputs_.clear();
    readPlaceholderArray(
        context, Keys::INPUTS, Keys::INPUT, [] { return std::make_shared<InputPlaceholder>(); },
        [this](std::shared_ptr<BasePlaceholder> input) {
            inputs_.push_back(std::static_pointer_cast<InputPlaceholder>(input));
        });
    readPlaceholderArray(
        context, Keys::OUTPUTS, Keys::OUTPUT, [] { return std::make_shared<OutputPlaceholder>(); },
        [this](std::shared_ptr<BasePlaceholder> output) {
            outputs_.push_back(std::static_pointer_cast<OutputPlaceholder>(output));
        });
}

void MLAsset::write(Serialization::ISerializationContext* context) {
    BinAsset::write(context);
    // Borrowed pointers: the shared pointers in inputs_ and outputs_ keep the objects alive during
    // the calls below.
    std::vector<BasePlaceholder*> inputs, outputs;
    for (const auto& input : inputs_)
        inputs.push_back(input.get());
    for (const auto& output : outputs_)
        outputs.push_back(output.get());
    writePlaceholderArray(context, Keys::INPUTS, Keys::INPUT, inputs);
    writePlaceholderArray(context, Keys::OUTPUTS, Keys::OUTPUT, outputs);
}

void MLAsset::bindScript(Scripting::Binder& binder) {
    binder.beginClass<MLAsset, BinAsset>("MLAsset", Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Primitives
