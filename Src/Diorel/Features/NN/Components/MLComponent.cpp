/*
 * Turns script calls and saved switches into three pieces of shared state: the mode held in
 * runMode_, the runRequested_ flag and the runAsync_ flag. The frame hooks funnel into passStarts,
 * which compares the current pass with the held schedule, starts a requested run through
 * runNetwork and then updates the model in the end pass. An immediate run skips the schedule and
 * calls runNetwork directly. Calls that would replace the mode or the model first check that no
 * run is in progress. Everything else forwards to the model, which getNNModel creates on first
 * use.
 */
#include "Src/Diorel/Features/NN/Components/MLComponent.h"

#include "Src/Diorel/Core/Events/ScriptReplies.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Features/NN/Common/NeuralEffectsBinds.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/NNModel.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Features::NN::Components {

using Primitives::ModelState;

namespace {
namespace Keys {
// These names are shared by read and write, so renaming one leaves the value stored under the old
// name unread in existing scene files.
constexpr Serialization::Key RENDER_ORDER("renderOrder");
constexpr Serialization::Key AUTO_BUILD("autoBuild");
constexpr Serialization::Key AUTO_RUN("autoRun");
}  // namespace Keys

// Also thrown by the automatic start, which installs a schedule just as the script call does.
constexpr const char* SCHEDULED_WHILE_RUNNING =
    "MLComponent runScheduled error, trying to start run while currently running\n";
constexpr const char* IMMEDIATE_WHILE_RUNNING =
    "MLComponent runImmediate error, trying to start run while currently running\n";
constexpr const char* MODEL_WHILE_RUNNING = "MLComponent cannot set model while running";
}  // namespace

MLComponent::~MLComponent() = default;

// Creates the model on first use, which is why nnModel_ is mutable and why const queries such as
// getState may allocate. Go through this method rather than the field, which stays null until
// someone asks.
const std::shared_ptr<Primitives::NNModel>& MLComponent::getNNModel() const {
    if (!nnModel_)
        nnModel_ = std::make_shared<Primitives::NNModel>(getScene());
    return nnModel_;
}

bool MLComponent::canRun() const { return getNNModel()->canRun(); }
ModelState MLComponent::getState() const { return getNNModel()->getState(); }

// Called before a member is changed, so a refused call throws with the earlier mode, flags and
// model still in place.
void MLComponent::refuseWhileRunning(const char* message) const {
    if (getState() == ModelState::Running)
        throw Exception(message);
}

// ---- lifecycle ----

void MLComponent::onAwake() {
    getNNModel();
    // Without a scene there is no render chain to join, so render is not reached from here, and
    // with it neither the OnRender pass nor the polling of asynchronous immediate runs.
    if (Scene* scene = getScene())
        getChainEntity().registerInScene<Rendering::IRenderChainEntity>(scene, this);
}

void MLComponent::onDestroy() { getChainEntity().erase<Rendering::IRenderChainEntity>(); }

// autoRun_ counts here only together with autoBuild_; when the build is left to a script,
// buildFromJS starts the automatic run instead.
void MLComponent::onStart() {
    if (!autoBuild_)
        return;
    getNNModel()->build();
    if (autoRun_)
        startAutomaticRun();
}

// Has the same effect as setRunScheduled(true, OnRender, OnRender): equal start and end passes
// mean a synchronous run, started and collected within one render pass. The request stays raised
// until the model can run, so this may be called before the model is ready.
void MLComponent::startAutomaticRun() {
    refuseWhileRunning(SCHEDULED_WHILE_RUNNING);
    runMode_ = RunScheduled{true, FrameTiming::OnRender, FrameTiming::OnRender};
    runAsync_ = false;
    runRequested_ = true;
}

// Performs what the held schedule wants in this pass; without a schedule it does nothing. Starting
// comes before collecting, so a schedule with equal start and end passes gets its results in the
// same pass. For Update to LateUpdate, onUpdate starts the run and onLateUpdate collects it. For
// OnRender to Update, a run started while rendering is collected by the next frame's update.
void MLComponent::passStarts(FrameTiming timing) {
    const RunScheduled* held = schedule();
    if (!held)
        return;
    // A start timing of None names no pass of its own, so such a run starts in the render pass.
    const bool startHere =
        held->startTiming == timing || (timing == FrameTiming::OnRender && held->startTiming == FrameTiming::None);
    if (startHere && runRequested_)
        runNetwork();
    // A named end pass is where the results are due, hence update(true). With None there is no due
    // point, and the model is polled with update(false) in each render pass.
    if (held->endTiming == timing)
        getNNModel()->update(true);
    else if (timing == FrameTiming::OnRender && held->endTiming == FrameTiming::None)
        getNNModel()->update(false);
}

void MLComponent::onUpdate() {
    // A recurring schedule renews its request once per frame. This must precede passStarts, or a
    // run that starts in the Update pass would miss the new request and begin a frame late.
    if (const RunScheduled* held = schedule(); held && held->recurring)
        runRequested_ = true;
    passStarts(FrameTiming::Update);
}

void MLComponent::onLateUpdate() { passStarts(FrameTiming::LateUpdate); }

void MLComponent::onRenderChain(Rendering::IRenderer* renderer) { render(renderer); }

void MLComponent::render(Rendering::IRenderer*) {
    // With a schedule held, passStarts alone decides how the model is updated, so the polling
    // below is left to immediate runs.
    if (schedule()) {
        passStarts(FrameTiming::OnRender);
        return;
    }
    // An asynchronous immediate run has no end pass; this poll is what picks up its results. A
    // synchronous one was already updated inside setRunImmediate.
    if (runAsync_)
        getNNModel()->update(false);
}

// ---- runs ----

void MLComponent::runNetwork() {
    // When the model cannot run yet, the request is kept, so a scheduled run is tried again at its
    // next start pass rather than lost.
    if (!runRequested_ || !getNNModel()->canRun())
        return;
    Scene* scene = getScene();
    // The conditional yields a temporary, which the const reference keeps alive until the method
    // ends. Without a scene or lens, preProcess receives a null renderer.
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    getNNModel()->preProcess(lens ? lens->getSharedResources().getRenderer() : nullptr);
    getNNModel()->run(runAsync_);
    // Cleared only after run returns: if preProcess or run throws, the request is still pending.
    runRequested_ = false;
}

// Replaces the earlier mode and raises a request at once, so a non-recurring schedule still runs
// one time.
void MLComponent::setRunScheduled(bool recurring, FrameTiming startTiming, FrameTiming endTiming) {
    refuseWhileRunning(SCHEDULED_WHILE_RUNNING);
    runMode_ = RunScheduled{recurring, startTiming, endTiming};
    // Different passes leave time in between for the worker, so the run is asynchronous: Update to
    // OnRender gives true, LateUpdate to LateUpdate gives false. The values are compared as given,
    // so None to OnRender is asynchronous too, although both are handled in the render pass.
    runAsync_ = startTiming != endTiming;
    runRequested_ = true;
}

// Drops any held schedule, recurring or not, because the mode is replaced; isRecurring is false
// afterwards.
void MLComponent::setRunImmediate(bool sync) {
    refuseWhileRunning(IMMEDIATE_WHILE_RUNNING);
    runRequested_ = true;
    runMode_ = RunImmediate{sync};
    runAsync_ = !sync;
    runNetwork();
    if (sync)
        getNNModel()->update(true);
    // runNetwork leaves the request raised when the model cannot run. Clearing it here keeps that
    // refused run from starting later.
    runRequested_ = false;
}

// Ends repetition but keeps the schedule, so a run already started is still collected in its end
// pass. A run not yet started is dropped with its request.
void MLComponent::stop() {
    runRequested_ = false;
    if (auto* held = std::get_if<RunScheduled>(&runMode_))
        held->recurring = false;
}

void MLComponent::cancel() {
    // Stopping first withdraws the request and the recurrence, so the next frame does not start
    // the cancelled work again.
    stop();
    getNNModel()->cancel();
}

bool MLComponent::isRecurring() const {
    const RunScheduled* held = schedule();
    return held && held->recurring;
}

// FrameTiming begins at 1, so 0 cannot be confused with None. After stop the schedule is still
// held and its timings are still reported.
int32_t MLComponent::getScheduledStart() const {
    const RunScheduled* held = schedule();
    return held ? static_cast<int32_t>(held->startTiming) : 0;
}

int32_t MLComponent::getScheduledEnd() const {
    const RunScheduled* held = schedule();
    return held ? static_cast<int32_t>(held->endTiming) : 0;
}

// ---- the model ----

void MLComponent::setModel(const std::shared_ptr<Primitives::MLAsset>& model) {
    refuseWhileRunning(MODEL_WHILE_RUNNING);
    getNNModel()->setModel(model);
}

std::shared_ptr<Primitives::MLAsset> MLComponent::getModel() const { return getNNModel()->getModel(); }

// A null folder, or one without a provider, passes a null asset on to the model.
void MLComponent::setBinModel(const std::shared_ptr<Diorel::Primitives::BinAsset>& folder) {
    refuseWhileRunning(MODEL_WHILE_RUNNING);
    std::shared_ptr<Primitives::MLAsset> asset;
    if (folder && folder->getProvider()) {
        IO::FileInfo info = folder->getProvider()->getFileInfo();
        // info is a local copy, so the provider's own file info keeps the folder name. A folder
        // "nets/face" becomes "nets/face/model.dnn".
        info.name += "/model.dnn";
        asset = std::make_shared<Primitives::MLAsset>(folder->getScene(), info);
    }
    refuseWhileRunning(MODEL_WHILE_RUNNING);
    getNNModel()->setModel(asset);
}

// Stricter than the model setters: any state other than NotReady is refused, not just Running.
void MLComponent::setInferenceMode(Primitives::InferenceMode mode) {
    if (getState() != ModelState::NotReady)
        throw Exception("MLComponent can only set inference mode before model loading");
    getNNModel()->setInferenceMode(mode);
}

Primitives::InferenceMode MLComponent::getInferenceMode() const { return getNNModel()->getInferenceMode(); }

void MLComponent::buildFromJS(const std::vector<std::shared_ptr<Primitives::BasePlaceholder>>& placeholders) {
    getNNModel()->buildFromJS(placeholders);
    // With autoBuild_ set, onStart has charge of the automatic run, so a script's build does not
    // install the schedule again.
    if (!autoBuild_ && autoRun_)
        startAutomaticRun();
}

std::shared_ptr<Primitives::InputPlaceholder> MLComponent::getInput(const std::string& name) const {
    return getNNModel()->getInput(name);
}

std::shared_ptr<Primitives::OutputPlaceholder> MLComponent::getOutput(const std::string& name) const {
    return getNNModel()->getOutput(name);
}

void MLComponent::setLoadingFinishedCallback(const Callback& callback) {
    getNNModel()->setLoadingFinishedCallback(callback);
}
const MLComponent::Callback& MLComponent::getLoadingFinishedCallback() const {
    return getNNModel()->getLoadingFinishedCallback();
}
void MLComponent::setRunningFinishedCallback(const Callback& callback) {
    getNNModel()->setRunningFinishedCallback(callback);
}
const MLComponent::Callback& MLComponent::getRunningFinishedCallback() const {
    return getNNModel()->getRunningFinishedCallback();
}
void MLComponent::waitOnRunning() { getNNModel()->waitOnRunning(); }
void MLComponent::waitOnLoading() { getNNModel()->waitOnLoading(); }

// ---- scene file, copy, text ----

void MLComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    getNNModel()->read(context);
    // The current values serve as fallbacks for keys the scene file lacks.
    setRenderOrder(context->readInt32(Keys::RENDER_ORDER, getRenderOrder()));
    autoBuild_ = context->readBool(Keys::AUTO_BUILD, autoBuild_);
    autoRun_ = context->readBool(Keys::AUTO_RUN, autoRun_);
}

void MLComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    getNNModel()->write(context);
    context->writeInt32(Keys::RENDER_ORDER, getRenderOrder());
    context->writeBool(Keys::AUTO_BUILD, autoBuild_);
    context->writeBool(Keys::AUTO_RUN, autoRun_);
}

// The run mode and any pending request are not carried over: the copy holds no schedule until it
// is given one, even if the source is recurring. runAsync_ is carried over.
Component* MLComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new MLComponent(copyUid(context));
    registerCopy(target, copy);
    copy->nnModel_ = getNNModel()->copy();
    copy->asyncLoadFlag_ = asyncLoadFlag_;
    copy->doneLoadingFlag_ = doneLoadingFlag_;
    copy->runAsync_ = runAsync_;
    return copy;
}

std::string MLComponent::toString() const {
    return Component::toString() + " async load: " + std::to_string(asyncLoadFlag_ ? 1 : 0) +
           " done loading: " + std::to_string(doneLoadingFlag_ ? 1 : 0) + "\n";
}

// ---- scripts ----

void MLComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using M = MLComponent;
    Common::NeuralEffectsBinds::bindScript(binder);
    binder.beginClass<M, Component>("MLComponent", PUBLIC);
    binder.addProperty(
        "model", [](M& self) { return self.getModel(); },
        [](M& self, std::shared_ptr<Primitives::MLAsset> model) { self.setModel(model); }, PUBLIC);
    // Enums reach scripts as plain integers.
    binder.addReadOnlyProperty([](M& self) { return static_cast<int32_t>(self.getState()); }, "state", PUBLIC);
    binder.addProperty(
        "inferenceMode", [](M& self) { return static_cast<int32_t>(self.getInferenceMode()); },
        [](M& self, Primitives::InferenceMode mode) { self.setInferenceMode(mode); }, PUBLIC);
    // Scripts see their own function while the model stores a callback object; the Events helpers
    // convert in each direction.
    binder.addProperty(
        "onLoadingFinished", [](M& self) { return Events::scriptFunctionOf(self.getLoadingFinishedCallback()); },
        [](M& self, std::shared_ptr<Scripting::ScriptCallback> function) {
            self.setLoadingFinishedCallback(Events::holdScriptFunction(function));
        },
        PUBLIC);
    binder.addProperty(
        "onRunningFinished", [](M& self) { return Events::scriptFunctionOf(self.getRunningFinishedCallback()); },
        [](M& self, std::shared_ptr<Scripting::ScriptCallback> function) {
            self.setRunningFinishedCallback(Events::holdScriptFunction(function));
        },
        PUBLIC);
    binder.addProperty(
        "renderOrder", [](M& self) { return self.getRenderOrder(); },
        [](M& self, int32_t order) { self.setRenderOrder(order); }, PUBLIC);
    binder.addMethod("getInput", &M::getInput, PUBLIC);
    binder.addMethod("getOutput", &M::getOutput, PUBLIC);
    // Script names differ from the C++ ones here and for runScheduled and build; the exception
    // texts use the script names.
    binder.addMethod("runImmediate", &M::setRunImmediate, PUBLIC);
    binder.addMethod("runScheduled", &M::setRunScheduled, PUBLIC);
    binder.addMethod("getScheduledStart", &M::getScheduledStart, PUBLIC);
    binder.addMethod("getScheduledEnd", &M::getScheduledEnd, PUBLIC);
    binder.addMethod("setBinModel", &M::setBinModel, INTERNAL);
    binder.addMethod("waitOnRunning", &M::waitOnRunning, PUBLIC);
    binder.addMethod("waitOnLoading", &M::waitOnLoading, PUBLIC);
    binder.addMethod("cancel", &M::cancel, PUBLIC);
    binder.addMethod("stop", &M::stop, PUBLIC);
    binder.addMethod("isRecurring", &M::isRecurring, PUBLIC);
    binder.addMethod("build", &M::buildFromJS, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Components
