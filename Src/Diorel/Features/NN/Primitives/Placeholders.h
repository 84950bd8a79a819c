#pragma once
// One named tensor of a neural model as lens content sees it. A placeholder owns the
// tensor's float memory (NHWC, batch 1); the model wraps an input's memory without a copy
// and copies each output into its placeholder; scripts see the same memory as a
// Float32Array. Inputs may be fed from a texture (through a crop provider and the
// transformer); outputs in texture mode publish 8-bit pixels through a proxy provider
// whose transform undoes the input's placement.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Common/Serialization/SerializationKey.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "src/ZavaVid/Tensor.h"

namespace BV {
class JsRef;
namespace Duk {
template <typename T>
struct DukTypedArray;
}
namespace Graphics {
class INativeTexture;
}
}  // namespace BV
namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Texture;
}
namespace BV::Diorel::Features::NN::Providers {
class CropTextureProvider;
}

namespace BV::Diorel::Features::NN::Primitives {

class Transformer;

enum class OutputMode : int32_t { Data = 0, Texture = 1 };

namespace PlaceholderLimits {
// An input tensor stays below 16 MiB of floats.
constexpr uint64_t MAX_BYTES = 16u * 1024u * 1024u;
}  // namespace PlaceholderLimits

class BasePlaceholder : public Serialization::ISerializable,
                        public ScriptObject,
                        public std::enable_shared_from_this<BasePlaceholder> {
public:
    enum Kind : int32_t { INPUT = 0, OUTPUT = 1 };

    ~BasePlaceholder() override;

    int32_t getKind() const { return kind_; }
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const ZavaVid::TensorShape& getShape() const { return shape_; }
    glm::vec3 getShapeVec3() const;
    const std::shared_ptr<Transformer>& getTransformer() const { return transformer_; }
    void setTransformer(std::shared_ptr<Transformer> transformer) { transformer_ = std::move(transformer); }
    // Truncated to whole counts (NaN and infinities give 0); refuses 16 MiB of floats or more
    // with "MLComponent placeholder size exceeded", keeping the shape.
    virtual void setShape(const glm::vec3& shape);
    virtual void setShape(const ZavaVid::TensorShape& shape) { shape_ = shape; }
    // A new zeroed buffer (and matrix header) only when the element count changed.
    void recreateBuffersIfNeeded(Scene* scene);
    uint64_t elementCount() const;

    cv::Mat& getMat() { return mat_; }
    const cv::Mat& getMat() const { return mat_; }
    const std::shared_ptr<std::vector<float>>& getSharedBuffer() const { return sharedBuffer_; }
    // The script's Float32Array over the buffer, null before init.
    const std::shared_ptr<Duk::DukTypedArray<float>>& getData() const { return data_; }
    std::shared_ptr<JsRef> getDataArray() const;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "BasePlaceholder"; }

    static void bindScript(Scripting::Binder& binder);

protected:
    explicit BasePlaceholder(int32_t kind) : kind_(kind) {}
    // A view over the current buffer in the scene's script engine; it keeps the buffer alive
    // for as long as a script holds it.
    void makeScriptView(Scene* scene);
    static void toCounts(const glm::vec3& shape, uint32_t counts[3]);

    int32_t kind_;
    std::string name_;
    ZavaVid::TensorShape shape_;
    std::shared_ptr<Transformer> transformer_;
    cv::Mat mat_;
    std::shared_ptr<Duk::DukTypedArray<float>> data_;
    std::shared_ptr<std::vector<float>> sharedBuffer_;
};

class InputPlaceholder final : public BasePlaceholder {
public:
    InputPlaceholder() : BasePlaceholder(INPUT) {}

    void init(Scene* scene);
    // Remembers the texture's crop provider, if it is drawn by one.
    void setTexture(std::shared_ptr<Diorel::Primitives::Texture> texture);
    const std::shared_ptr<Diorel::Primitives::Texture>& getTexture() const { return texture_; }
    const std::shared_ptr<Providers::CropTextureProvider>& getProvider() const { return provider_; }
    // Name, shape, a cloned transformer and the texture; no buffers.
    std::shared_ptr<InputPlaceholder> clone() const;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == "InputPlaceholder" || BasePlaceholder::isOfType(name);
    }
    std::string_view getTypeName() const override { return "InputPlaceholder"; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Providers::CropTextureProvider> provider_;
    std::shared_ptr<Diorel::Primitives::Texture> texture_;
};

class OutputPlaceholder final : public BasePlaceholder {
public:
    OutputPlaceholder() : BasePlaceholder(OUTPUT) {}
    ~OutputPlaceholder() override;

    // The buffer and script view; in texture mode also the GPU texture and its proxy.
    void init(Scene* scene);
    void setTexture(std::shared_ptr<Diorel::Primitives::Texture> texture) { texture_ = std::move(texture); }
    const std::shared_ptr<Diorel::Primitives::Texture>& getTexture() const { return texture_; }
    void setOutputMode(OutputMode mode) { outputMode_ = mode; }
    OutputMode getOutputMode() const { return outputMode_; }
    int32_t getTextureChannels() const { return textureChannels_; }

    // Not size-checked: outputs are the model's to size.
    void setShape(const glm::vec3& shape) override;
    void setShape(const ZavaVid::TensorShape& shape) override;
    // Channels as the texture holds them: 3 become 4, and 1 or 2 become 4 without RG textures.
    void calcChannelsToColorSpace();
    // Copies a result into the buffer; null fills it with zeros.
    void updateMat(const float* values);
    // Uploads the buffer as 8-bit pixels and follows the input's placement.
    void updateTexture();
    std::shared_ptr<OutputPlaceholder> clone(const std::map<BV::uid, std::shared_ptr<Transformer>>& transformers) const;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == "OutputPlaceholder" || BasePlaceholder::isOfType(name);
    }
    std::string_view getTypeName() const override { return "OutputPlaceholder"; }

    static void bindScript(Scripting::Binder& binder);

private:
    void updateProxyTransform();

    cv::Mat stagingMat_;
    cv::Mat convertedMat_;
    std::shared_ptr<Graphics::INativeTexture> nativeTexture_;
    std::shared_ptr<Diorel::Primitives::Texture> texture_;
    OutputMode outputMode_ = OutputMode::Data;
    int32_t textureChannels_ = 0;
};

// Placeholder lists in scene files: the array `arrayKey` whose elements each hold one
// placeholder under `elementKey`. Reading makes each with `make`, lets it read itself and
// hands it to `take`; nothing happens without the array.
void readPlaceholderArray(Serialization::IDeserializationContext* context,
                          const BV::Serialization::SerializationKey& arrayKey,
                          const BV::Serialization::SerializationKey& elementKey,
                          const std::function<std::shared_ptr<BasePlaceholder>()>& make,
                          const std::function<void(std::shared_ptr<BasePlaceholder>)>& take);
void writePlaceholderArray(Serialization::ISerializationContext* context,
                           const BV::Serialization::SerializationKey& arrayKey,
                           const BV::Serialization::SerializationKey& elementKey,
                           const std::vector<BasePlaceholder*>& placeholders);

}  // namespace BV::Diorel::Features::NN::Primitives
