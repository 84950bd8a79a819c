#pragma once
// A whole-picture neural effect run on an input texture when a script asks, its last result
// handed out as the texture. setModel waits for the model to load and makes it the active one.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class ResourceFileFactory;
}
namespace BV::Diorel::Primitives {
class BinAsset;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events
namespace BV::Diorel::Resources {

namespace NeuralQuorEffectConstants {
constexpr std::uint32_t MIN_SIDE = 16;
constexpr std::uint32_t MAX_SIDE = 720;
constexpr const char* MODEL_NAME = "mainModel";
}  // namespace NeuralQuorEffectConstants

class NeuralQuorEffectTextureProvider final : public TextureProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.NeuralQuorEffectTextureProvider";
    static int32_t getVisibility() { return 25; }
    using Callback = Events::JSStateCallback<Events::EmptyArgNames, void, bool>;

    explicit NeuralQuorEffectTextureProvider(Scene* scene);
    ~NeuralQuorEffectTextureProvider() override;

    // 16..720, else "N\A"; applies from the next model.
    void setMinSide(std::uint32_t side);
    std::uint32_t getMinSide() const { return minSide_; }
    void setInput(std::shared_ptr<Primitives::Texture> texture);
    const std::shared_ptr<Primitives::Texture>& getInput() const { return input_; }
    // Sizes the effect's input from the loaded input texture (its shorter side becomes the
    // minimum side), loads the model and activates it; the effect's load failures leave here.
    void setModel(const std::shared_ptr<Primitives::BinAsset>& asset);
    const std::shared_ptr<Primitives::BinAsset>& getModel() const { return model_; }
    // Runs the active model on the input; the callback hears whether it succeeded. A failed
    // run keeps the previous result on show.
    void process(std::shared_ptr<Callback> callback);

    void clear() override;
    void load(LoadHint) override {}
    Graphics::INativeTexture* acquireInternal() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }

    // "NeuralQuorEffectTextureProvider": minSide, model, input and process.
    static void bindScript(Scripting::Binder& binder);

    class Impl;

private:
    std::shared_ptr<Impl> effect_;
    std::uint32_t minSide_ = 0;
    std::shared_ptr<Primitives::Texture> input_;
    std::shared_ptr<Primitives::BinAsset> model_;
    mutable std::mutex stateMutex_;
    std::shared_ptr<Graphics::INativeTexture> outputTarget_;
    std::shared_ptr<Callback> processCallback_;
    std::shared_ptr<ResourceFileFactory> modelFileFactory_;
};

}  // namespace BV::Diorel::Resources
