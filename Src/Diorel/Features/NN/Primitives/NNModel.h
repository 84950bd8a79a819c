#pragma once
// One neural network inside a lens: its named input and output placeholders, the network
// loaded through the inference front end (at once or in the background), input textures
// drawn into the input tensors before each run, the prediction on the calling thread or
// on a private worker, and the outputs copied back into the output placeholders.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Events {
class JSStateCallbackBase;
}
namespace BV::Diorel::Rendering {
class IRenderer;
}

namespace BV::Diorel::Features::NN::Primitives {

class BasePlaceholder;
class InputPlaceholder;
class MLAsset;
class OutputPlaceholder;

enum class ModelState : int32_t { Loading = 0, Running = 1, Idle = 2, NotReady = 3 };
enum class InferenceMode : int32_t { CPU = 0, GPU = 1, Accelerator = 2, Auto = 3, Darido = 4, NativeCPU = 5, DSP = 6 };

class NNModel final : public Serialization::ISerializable {
public:
    using Callback = std::shared_ptr<Events::JSStateCallbackBase>;
    class Impl;

    explicit NNModel(Scene* scene);
    explicit NNModel(std::unique_ptr<Impl> impl);
    ~NNModel() override;

    // Takes the asset and clones its placeholders; any loaded network goes.
    void setModel(const std::shared_ptr<MLAsset>& model);
    const std::shared_ptr<MLAsset>& getModel() const;
    // "Input does not exist" / "Output does not exist".
    const std::shared_ptr<InputPlaceholder>& getInput(const std::string& name) const;
    const std::shared_ptr<OutputPlaceholder>& getOutput(const std::string& name) const;
    const std::map<std::string, std::shared_ptr<InputPlaceholder>>& getInputs() const;
    const std::map<std::string, std::shared_ptr<OutputPlaceholder>>& getOutputs() const;

    // Initialises the placeholders, wraps the input tensors, loads and checks the network.
    void build();
    // The script's placeholders in place of the present ones (an empty list keeps them).
    void buildFromJS(const std::vector<std::shared_ptr<BasePlaceholder>>& placeholders);
    // Loaded, idle, and every input crop valid.
    bool canRun();
    void preProcess(Rendering::IRenderer* renderer);
    void run(bool async);
    // Takes over a finished run (waiting for it when asked) and post-processes it.
    void update(bool wait);
    void postProcess();
    ModelState getState() const;
    void waitOnRunning();
    void waitOnLoading();
    // Drops the pending run; its prediction finishes on its own and its results are lost.
    void cancel();

    InferenceMode getInferenceMode() const;
    // "Unsupported inference mode" outside the seven modes.
    void setInferenceMode(InferenceMode mode);
    bool getAsyncLoad() const;
    void setAsyncLoad(bool async);
    void setLoadingFinishedCallback(const Callback& callback);
    void setRunningFinishedCallback(const Callback& callback);
    const Callback& getLoadingFinishedCallback() const;
    const Callback& getRunningFinishedCallback() const;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // An independent copy, built at once.
    std::shared_ptr<NNModel> copy() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Diorel::Features::NN::Primitives
