#pragma once
// The scene component through which a lens runs one neural network: it owns the neural
// model, builds it at start or when a script asks, starts runs in the update, late-update
// or render pass of a frame (in that pass or on the model's worker in between), collects
// them in their end pass, and gives scripts the model's state, callbacks and placeholders.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Rendering/IRenderChainEntity.h"

namespace BV::Diorel::Events {
class JSStateCallbackBase;
}
namespace BV::Diorel::Rendering {
class IRenderer;
}
namespace BV::Diorel::Primitives {
class BinAsset;
}
namespace BV::Diorel::Features::NN::Primitives {
class BasePlaceholder;
class InputPlaceholder;
class MLAsset;
class NNModel;
class OutputPlaceholder;
enum class InferenceMode : int32_t;
enum class ModelState : int32_t;
}  // namespace BV::Diorel::Features::NN::Primitives

namespace BV::Diorel::Features::NN::Components {

class MLComponent final : public Component, public Rendering::IRenderChainEntity {
public:
    static constexpr std::string_view typeNameString = "Component.MLComponent";
    static int32_t getVisibility() { return 100; }
    enum class FrameTiming : int32_t { None = 1, Update = 2, LateUpdate = 3, OnRender = 4 };
    struct RunImmediate {
        bool sync = true;
    };
    struct RunScheduled {
        bool recurring = false;
        FrameTiming startTiming = FrameTiming::None;
        FrameTiming endTiming = FrameTiming::None;
    };
    using Callback = std::shared_ptr<Events::JSStateCallbackBase>;

    MLComponent() = default;
    explicit MLComponent(const BV::uid& id) : Component(id) {}
    ~MLComponent() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A model of its own, built at once; render order and the switches start over.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;

    void onAwake() override;
    void onStart() override;
    void onUpdate() override;
    void onLateUpdate() override;
    void onDestroy() override;
    void onRenderChain(Rendering::IRenderer* renderer) override;
    void render(Rendering::IRenderer* renderer);
    int32_t getRenderOrder() const override { return renderOrder_; }
    void setRenderOrder(int32_t order) override { renderOrder_ = order; }

    const std::shared_ptr<Primitives::NNModel>& getNNModel() const;
    bool canRun() const;
    Primitives::ModelState getState() const;
    void setModel(const std::shared_ptr<Primitives::MLAsset>& model);
    std::shared_ptr<Primitives::MLAsset> getModel() const;
    // The folder a bin asset names holds "model.dnn".
    void setBinModel(const std::shared_ptr<Diorel::Primitives::BinAsset>& folder);
    void setInferenceMode(Primitives::InferenceMode mode);
    Primitives::InferenceMode getInferenceMode() const;
    void buildFromJS(const std::vector<std::shared_ptr<Primitives::BasePlaceholder>>& placeholders);
    std::shared_ptr<Primitives::InputPlaceholder> getInput(const std::string& name) const;
    std::shared_ptr<Primitives::OutputPlaceholder> getOutput(const std::string& name) const;
    void setLoadingFinishedCallback(const Callback& callback);
    const Callback& getLoadingFinishedCallback() const;
    void setRunningFinishedCallback(const Callback& callback);
    const Callback& getRunningFinishedCallback() const;
    void waitOnRunning();
    void waitOnLoading();

    // Runs now or not at all; with `sync` its results are there when it returns.
    void setRunImmediate(bool sync);
    void setRunScheduled(bool recurring, FrameTiming startTiming, FrameTiming endTiming);
    void runNetwork();
    void cancel();
    void stop();
    bool isRecurring() const;
    bool isRunRequested() const { return runRequested_; }
    // 0 while no schedule is held.
    int32_t getScheduledStart() const;
    int32_t getScheduledEnd() const;

    bool getAutoBuild() const { return autoBuild_; }
    void setAutoBuild(bool value) { autoBuild_ = value; }
    bool getAutoRun() const { return autoRun_; }
    void setAutoRun(bool value) { autoRun_ = value; }

    static void bindScript(Scripting::Binder& binder);

private:
    void startAutomaticRun();
    void refuseWhileRunning(const char* message) const;
    const RunScheduled* schedule() const { return std::get_if<RunScheduled>(&runMode_); }
    void passStarts(FrameTiming timing);

    int32_t renderOrder_ = 0;
    mutable std::shared_ptr<Primitives::NNModel> nnModel_;
    std::variant<RunImmediate, RunScheduled> runMode_{RunImmediate{true}};
    bool runAsync_ = false;
    bool runRequested_ = false;
    bool autoBuild_ = false;
    bool autoRun_ = false;
    bool asyncLoadFlag_ = true;
    bool doneLoadingFlag_ = false;
};

}  // namespace BV::Diorel::Features::NN::Components
