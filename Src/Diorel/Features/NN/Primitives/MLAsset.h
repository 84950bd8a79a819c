#pragma once
// The lens asset of a neural network: a bin asset whose file is an engine network. From the
// file it takes default input and output placeholders with the network's names and shapes;
// neural models clone them and load the network from the model file.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/BinFile.h"

namespace BV::IO {
class FileInfo;
}
namespace OE {
class File;
}

namespace BV::Diorel::Features::NN::Primitives {

class InputPlaceholder;
class OutputPlaceholder;

class MLAsset final : public Diorel::Primitives::BinAsset {
public:
    static constexpr std::string_view typeNameString = "Asset.MLAsset";
    static int32_t getVisibility() { return 100; }

    // For the type factory: no provider, placeholders or model file until read.
    MLAsset(Scene* scene, const BV::uid& id) : BinAsset(scene, id) {}
    // These derive the placeholders from the network at once; "N\\A" without a loaded file.
    MLAsset(Scene* scene, std::shared_ptr<Resources::BinFileProvider> provider);
    MLAsset(Scene* scene, const IO::FileInfo& info);
    // A file of the lens folder.
    MLAsset(Scene* scene, const std::string& path);

    void setupPlaceholders();
    // The model file named by its full path; nothing is read yet.
    void loadModelFile(const std::string& fileName);
    // A new file of the lens folder, then the placeholders again.
    void updateModel(const std::string& path);
    // Named when the provider first yields its file (a read asset's provider loads later).
    const std::shared_ptr<OE::File>& getModelFile();
    const std::vector<std::shared_ptr<InputPlaceholder>>& getInputs() const { return inputs_; }
    const std::vector<std::shared_ptr<OutputPlaceholder>>& getOutputs() const { return outputs_; }

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || BinAsset::isOfType(name); }
    // The placeholders of the scene file, not the network's; only the model file is named.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<std::shared_ptr<InputPlaceholder>> inputs_;
    std::vector<std::shared_ptr<OutputPlaceholder>> outputs_;
    std::shared_ptr<OE::File> modelFile_;
};

}  // namespace BV::Diorel::Features::NN::Primitives
