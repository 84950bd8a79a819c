/*
 * Runs a neural network for a scene: it loads the model file, fills the input tensors from
 * textures, predicts, and passes the results to output matrices and textures. The order is
 * setModel or read, then build, then for each run canRun, preProcess, run and update, which
 * delivers a finished run. The state in RunContext follows this path from NotReady through Loading
 * to Idle and Running. The worker thread gets just the shared RunContext and RunSlot, while
 * loading results, placeholders and callbacks are handled in the calls that poll or wait.
 */
#include "Src/Diorel/Features/NN/Primitives/NNModel.h"

#include <atomic>
#include <chrono>
#include <future>
#include <istream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "src/OE/Common/Utility/File.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"

namespace BV::Diorel::Features::NN::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key MODEL("model");
constexpr Serialization::Key ASYNC_LOAD("asyncLoad");
constexpr Serialization::Key INFERENCE_MODE("inferenceMode");
constexpr Serialization::Key INPUTS("inputs");
constexpr Serialization::Key INPUT("input");
constexpr Serialization::Key OUTPUTS("outputs");
constexpr Serialization::Key OUTPUT("output");
}  // namespace Keys

// This table and the reverse one below must stay in step with each other and with the 0 to 6 check
// in setInferenceMode: "Auto" is read as 3, and 3 is written back as "Auto".
const Serialization::EnumNames& inferenceModeNames() {
    static const Serialization::EnumNames NAMES{{"CPU", 0},    {"GPU", 1},       {"Accelerator", 2}, {"Auto", 3},
                                                {"Darido", 4}, {"NativeCPU", 5}, {"DSP", 6}};
    return NAMES;
}

const Serialization::EnumValueNames& inferenceModeTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "CPU"},    {1, "GPU"},       {2, "Accelerator"}, {3, "Auto"},
                                                     {4, "Darido"}, {5, "NativeCPU"}, {6, "DSP"}};
    return TEXTS;
}

const ZavaVid::TensorFormat FLOAT_NHWC{ZavaVid::Float32, ZavaVid::NHWC};

// A zero wait only asks for the status and does not block. Validity comes first because waiting on
// a future without shared state is undefined.
bool ready(const std::future<void>& future) {
    return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool timedMarker() {
    return ProfilingFilter::RegressionMonitoring->isEnabled() || ProfilingFilter::LensPerformanceTool->isEnabled();
}
}  // namespace

// What a prediction touches: shared by the model and a queued task, so a task in flight
// finishes on its own context whatever happens to the model.
struct RunContext {
    // Null until installNetwork; predict uses it unchecked, so no run may start before loading has
    // finished.
    std::unique_ptr<ZavaVid::ZavaVid> network;
    ZavaVid::TensorMap inputTensors;
    // Shared owners of the memory that inputTensors merely look into. Without them a task still
    // running after the model is gone would read freed buffers.
    std::vector<std::shared_ptr<std::vector<float>>> inputBuffers;
    std::atomic<int> state{static_cast<int>(ModelState::NotReady)};
};

// One run's completion and outputs: a cancelled run keeps its own, so it can never complete
// or overwrite a later run.
struct RunSlot {
    std::promise<void> done;
    // Written before done is set and read after the future is ready, so no lock is needed.
    ZavaVid::TensorMap outputs;
};

class NNModel::Impl {
public:
    explicit Impl(Scene* scene) : scene_(scene) {}

    void setState(ModelState state) { runContext_->state.exchange(static_cast<int>(state)); }
    ModelState state() const { return static_cast<ModelState>(runContext_->state.load()); }

    // Gives the model placeholder objects of its own, apart from the asset's. Inputs go first
    // because they fill the uid map from which an output's clone can pick up the copy of a
    // transformer it shared with an input. Of two inputs or two outputs with one name, the later
    // stays.
    void cloneFrom(const std::vector<std::shared_ptr<InputPlaceholder>>& inputs,
                   const std::vector<std::shared_ptr<OutputPlaceholder>>& outputs) {
        inputs_.clear();
        outputs_.clear();
        std::map<BV::uid, std::shared_ptr<Transformer>> transformers;
        for (const auto& input : inputs) {
            auto clone = input->clone();
            if (input->getTransformer())
                transformers[input->getTransformer()->getUid()] = clone->getTransformer();
            inputs_[clone->getName()] = clone;
        }
        for (const auto& output : outputs) {
            auto clone = output->clone(transformers);
            outputs_[clone->getName()] = clone;
        }
    }

    // The network is stored before the state turns Idle, and the callback comes last, so the
    // callback already finds a loaded model.
    void installNetwork(ZavaVid::ModelManager::LoadResult result, const char* emptyMessage) {
        // A converted path without a network cannot run here: it counts as no result.
        if (!result.model)
            throw Exception(emptyMessage);
        runContext_->network = std::move(result.model);
        setState(ModelState::Idle);
        if (loadingFinishedCallback_)
            loadingFinishedCallback_->callWithoutArguments();
    }

    // Starts loading and, when asyncLoad_ is off, also finishes it here; otherwise the result
    // waits in loadFuture_ for pollLoading. A missing file is refused before the state changes, so
    // the model stays NotReady.
    void loadNetwork() {
        if (!modelFile_)
            throw Exception("MLComponent loadModel loading an empty modelFile");
        setState(ModelState::Loading);
        ZavaVid::ModelManager manager(options_.cacheDirectory);
        ZavaVid::ModelParams params;
        for (const auto& [name, input] : inputs_)
            params.m_modelInputs.push_back({name, input->getShape()});
        for (const auto& [name, output] : outputs_)
            params.m_modelOutputs.push_back({name, ZavaVid::TensorShape{}});
        std::shared_ptr<std::istream> stream = modelFile_->OpenStream();
        auto loading = std::make_shared<ZavaVid::ModelManager::LoadingParams>(
            params, ZavaVid::Backend::DarIDO, ZavaVid::ModelManager::ModelSource(stream), backends_, options_,
            ZavaVid::ModelManager::LoadAndWarmUp);
        loadFuture_ = manager.LoadModel(loading, asyncLoad_);
        if (!asyncLoad_)
            installNetwork(loadFuture_.get(), "MLComponent loadModel's model manager model loading result is empty\n");
    }

    // Checks the placeholders against the network's own definition, read again from a fresh
    // stream. For a network with the single input "data", a lone placeholder "image" fails by name
    // and an extra placeholder fails by count. The user's shapes then replace the declared ones
    // and are carried through the network just to see whether that throws.
    void checkInputs() {
        auto definition = std::make_shared<ZavaVid::NetworkDefinitions::Darido>();
        try {
            definition->LoadFromStream(*modelFile_->OpenStream());
        } catch (const std::exception&) {
            throw Exception("MLComponent networkDefinition failed to load ml model from stream\n");
        }
        std::vector<ZavaVid::ModelInputOutput> declared = definition->GetInputs();
        if (declared.size() != inputs_.size())
            throw Exception("MLComponent input size mismatch\n");
        for (auto& entry : declared) {
            auto found = inputs_.find(entry.name);
            if (found == inputs_.end())
                throw Exception("MLComponent model and input name mismatch\n");
            entry.shape = found->second->getShape();
        }
        try {
            ZavaVid::ModelConversion::Network::Darido network(definition);
            network.UpdateOutputShapes(declared);
        } catch (const std::exception&) {
            throw Exception("MLComponent model does not accept the inputs set in javascript\n");
        }
    }

    // Prepares memory first, then loads. Each input must be initialised before its matrix is
    // wrapped, and its memory must stay in place afterwards, because the tensor keeps pointing at
    // it.
    void build() {
        for (const auto& [name, input] : inputs_) {
            input->init(scene_);
            auto& memory = input->getMat();
            runContext_->inputTensors.emplace(name, ZavaVid::Tensor::Wrap(input->getShape(), FLOAT_NHWC, memory.data));
            runContext_->inputBuffers.push_back(input->getSharedBuffer());
        }
        for (const auto& [name, output] : outputs_)
            output->init(scene_);
        // Must precede loadNetwork, which hands this directory to the model manager.
        options_.cacheDirectory = Utils::getCachePath();
        loadNetwork();
        checkInputs();
    }

    // Tells whether a network is installed and, on the way, completes an asynchronous load that
    // has become ready. So the loading callback and a loading error come out of whichever call
    // happens to poll, on that caller's thread.
    bool pollLoading() {
        switch (state()) {
            case ModelState::NotReady: return false;
            case ModelState::Idle:
            case ModelState::Running: return true;
            case ModelState::Loading: break;
        }
        if (!loadFuture_.valid() || loadFuture_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        installNetwork(loadFuture_.get(), "MLComponent received an empty future from model manager");
        return true;
    }

    // Static and limited to its two arguments, so it can run on the worker thread without the
    // model. Exceptions are stored in the promise and come out in takeRun.
    static void predict(RunContext& context, RunSlot& slot) {
        ProfilingMarkerScope scope(timedMarker(), "MLNetwork");
        scope.begin();
        try {
            slot.outputs = context.network->Predict(context.inputTensors, true);
            slot.done.set_value();
        } catch (...) {
            slot.done.set_exception(std::current_exception());
        }
    }

    // Starts a prediction but delivers nothing: outputs stay in the slot until update or
    // waitOnRunning takes them. It does not check that a network is loaded; canRun does that.
    void run(bool async) {
        // A valid future means a run not yet taken over, finished or not; an asynchronous request
        // made meanwhile is dropped.
        if (async && runFuture_.valid())
            return;
        auto slot = std::make_shared<RunSlot>();
        runFuture_ = slot->done.get_future();
        runSlot_ = slot;
        setState(ModelState::Running);
        if (!async) {
            // Even here the result goes through the promise, so the state stays Running and the
            // same update call completes both kinds of run.
            predict(*runContext_, *slot);
            return;
        }
        if (!threadPool_)
            threadPool_ = Threading::ThreadPool::createThreadPool(1, "NNModel", Threading::ThreadPriority::Default,
                                                                  Threading::ThreadPool::Config{false, false, 1e9});
        threadPool_->runAsync([context = runContext_, slot] { predict(*context, *slot); });
    }

    // Takes the pending run over; a failed prediction ends it with an error.
    void takeRun() {
        // Moving both members out first clears them even when get throws, so a failed run does not
        // block the next one. get waits if the prediction is still going.
        auto future = std::move(runFuture_);
        auto slot = std::move(runSlot_);
        try {
            future.get();
        } catch (const std::exception& error) {
            setState(ModelState::Idle);
            throw Exception(std::string("MLComponent prediction failed: ") + error.what());
        }
        finishedSlot_ = std::move(slot);
    }

    // Passes the last finished run to the outputs. The matrices are all updated before the first
    // texture, and the callback comes after both, so it finds the complete set of results.
    void postProcess() {
        ZavaVid::TensorMap empty;
        ZavaVid::TensorMap& results = finishedSlot_ ? finishedSlot_->outputs : empty;
        for (const auto& [name, output] : outputs_) {
            // A name absent from the results gets a default tensor through operator[], and the
            // shape is compared only if there is data. For example, a placeholder of {10, 1, 1}
            // does not match a result of {1000, 1, 1}.
            const ZavaVid::Tensor converted = ZavaVid::Tensor::ConvertToFormat(results[name], FLOAT_NHWC);
            const auto* data = reinterpret_cast<const float*>(converted.GetData());
            if (data && !(converted.GetShape() == output->getShape()))
                fail("MLComponent dnn output tensor shape must match user's output shape\n");
            // data points into converted, which ends with this iteration, so updateMat has to take
            // what it needs before it returns.
            output->updateMat(data);
        }
        for (const auto& [name, output] : outputs_)
            output->updateTexture();
        if (runningFinishedCallback_)
            runningFinishedCallback_->callWithoutArguments();
    }

    Scene* scene_;
    std::shared_ptr<MLAsset> model_;
    std::shared_ptr<OE::File> modelFile_;
    std::shared_ptr<TextureTransformer> textureTransformer_;
    std::map<std::string, std::shared_ptr<InputPlaceholder>> inputs_;
    std::map<std::string, std::shared_ptr<OutputPlaceholder>> outputs_;
    Callback loadingFinishedCallback_;
    Callback runningFinishedCallback_;
    std::vector<ZavaVid::Backend::Type> backends_{ZavaVid::Backend::CoreML, ZavaVid::Backend::DarIDO};
    ZavaVid::Options options_;
    std::shared_ptr<RunContext> runContext_ = std::make_shared<RunContext>();
    std::future<ZavaVid::ModelManager::LoadResult> loadFuture_;
    std::future<void> runFuture_;
    std::shared_ptr<RunSlot> runSlot_;
    // The last successful run, kept after delivery, so postProcess can be called again; a failed
    // run leaves it as it was.
    std::shared_ptr<RunSlot> finishedSlot_;
    bool asyncLoad_ = false;
    InferenceMode inferenceMode_ = InferenceMode::Auto;
    std::shared_ptr<Threading::ThreadPool> threadPool_;
};

NNModel::NNModel(Scene* scene) : impl_(std::make_unique<Impl>(scene)) {}
NNModel::NNModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
NNModel::~NNModel() = default;

// Replaces the run context along with the model, so the state is NotReady and build is needed
// again. A prediction in flight keeps the old context alive and cannot touch the new one.
void NNModel::setModel(const std::shared_ptr<MLAsset>& model) {
    impl_->model_ = model;
    impl_->runContext_ = std::make_shared<RunContext>();
    if (!model) {
        impl_->modelFile_.reset();
        impl_->inputs_.clear();
        impl_->outputs_.clear();
        return;
    }
    impl_->modelFile_ = model->getModelFile();
    impl_->cloneFrom(model->getInputs(), model->getOutputs());
}

const std::shared_ptr<MLAsset>& NNModel::getModel() const { return impl_->model_; }

// The reference points into the map and is no longer valid once setModel, read or buildFromJS
// replaces the placeholders.
const std::shared_ptr<InputPlaceholder>& NNModel::getInput(const std::string& name) const {
    auto found = impl_->inputs_.find(name);
    if (found == impl_->inputs_.end())
        throw Exception("Input does not exist");
    return found->second;
}

const std::shared_ptr<OutputPlaceholder>& NNModel::getOutput(const std::string& name) const {
    auto found = impl_->outputs_.find(name);
    if (found == impl_->outputs_.end())
        throw Exception("Output does not exist");
    return found->second;
}

const std::map<std::string, std::shared_ptr<InputPlaceholder>>& NNModel::getInputs() const { return impl_->inputs_; }
const std::map<std::string, std::shared_ptr<OutputPlaceholder>>& NNModel::getOutputs() const { return impl_->outputs_; }

void NNModel::build() { impl_->build(); }

// An empty list keeps the placeholders already there, for instance those cloned from the asset.
// Any other list replaces inputs and outputs together: passing just one input leaves the model
// with no outputs. The given objects are used directly, not cloned.
void NNModel::buildFromJS(const std::vector<std::shared_ptr<BasePlaceholder>>& placeholders) {
    if (getState() != ModelState::NotReady)
        throw Exception("MLComponent called build on loaded or currently loading model");
    if (placeholders.empty()) {
        if (impl_->inputs_.empty() && impl_->outputs_.empty())
            throw Exception("MLComponent called build with empty placeholders");
    } else {
        impl_->inputs_.clear();
        impl_->outputs_.clear();
        for (const auto& placeholder : placeholders) {
            if (!placeholder)
                throw Exception("MLComponent wrong layout format");
            if (placeholder->getKind() == BasePlaceholder::OUTPUT)
                impl_->outputs_[placeholder->getName()] = std::static_pointer_cast<OutputPlaceholder>(placeholder);
            else if (placeholder->getKind() == BasePlaceholder::INPUT)
                impl_->inputs_[placeholder->getName()] = std::static_pointer_cast<InputPlaceholder>(placeholder);
        }
    }
    build();
}

// More than a question: it may finish a pending load, and it marks crops active. One crop that is
// not valid holds back the whole run, while inputs without a crop do not.
bool NNModel::canRun() {
    if (!impl_->pollLoading() || getState() != ModelState::Idle)
        return false;
    for (const auto& [name, input] : impl_->inputs_) {
        const auto& crop = input->getProvider();
        if (!crop)
            continue;
        crop->markActive();
        if (!crop->getCropInfo().isValid)
            return false;
    }
    return true;
}

// Writes each textured input into the matrix its tensor wraps, so it belongs between canRun and
// run. Other inputs keep what their memory holds.
void NNModel::preProcess(Rendering::IRenderer* renderer) {
    for (const auto& [name, input] : impl_->inputs_) {
        if (!input->getTexture())
            continue;
        // Made at the first textured input: its pass needs the renderer's resources.
        if (!impl_->textureTransformer_)
            impl_->textureTransformer_ = std::make_shared<TextureTransformer>();
        impl_->textureTransformer_->transformTexture(input, renderer, &input->getMat());
    }
}

void NNModel::run(bool async) { impl_->run(async); }

// Delivers a pending run. Without wait it returns at once if the prediction is still going; with
// wait it blocks in takeRun. A failed prediction throws from here and skips postProcess.
void NNModel::update(bool wait) {
    if (!impl_->pollLoading() || !impl_->runFuture_.valid())
        return;
    if (!wait && !ready(impl_->runFuture_))
        return;
    impl_->takeRun();
    // The finished callback runs inside this call while the state still reads Running;
    // waitOnRunning turns Idle first.
    postProcess();
    impl_->setState(ModelState::Idle);
}

void NNModel::postProcess() { impl_->postProcess(); }

ModelState NNModel::getState() const { return impl_->state(); }

void NNModel::waitOnRunning() {
    if (getState() != ModelState::Running || !impl_->runFuture_.valid())
        return;
    impl_->takeRun();
    impl_->setState(ModelState::Idle);
    postProcess();
}

// After the wait the future is ready, so pollLoading installs the network, with the callback or
// any loading error, before this returns.
void NNModel::waitOnLoading() {
    if (getState() != ModelState::Loading || !impl_->loadFuture_.valid())
        return;
    impl_->loadFuture_.wait();
    impl_->pollLoading();
}

// Lets go of the run instead of stopping it. Dropping a future that came from a promise does not
// block. The finished callback is cleared too, so later runs notify nobody until one is set again.
void NNModel::cancel() {
    if (getState() != ModelState::Running)
        return;
    // The run's slot goes with its future: the prediction finishes into it unseen.
    impl_->runFuture_ = std::future<void>();
    impl_->runSlot_.reset();
    impl_->setState(ModelState::Idle);
    impl_->runningFinishedCallback_.reset();
}

InferenceMode NNModel::getInferenceMode() const { return impl_->inferenceMode_; }

// Takes effect at the next load, which is when backends_ and options_ are read. CPU (0) and Darido
// (4) use DarIDO alone; the rest get both backends, and of these just NativeCPU (5) turns
// useCPUOnly on. A value of 7 throws before anything changes.
void NNModel::setInferenceMode(InferenceMode mode) {
    using ZavaVid::Backend;
    const auto value = static_cast<int32_t>(mode);
    if (value < 0 || value > 6)
        throw Exception("Unsupported inference mode");
    impl_->inferenceMode_ = mode;
    if (mode == InferenceMode::CPU || mode == InferenceMode::Darido) {
        impl_->backends_ = {Backend::DarIDO};
        return;
    }
    impl_->backends_ = {Backend::CoreML, Backend::DarIDO};
    impl_->options_.useCPUOnly = mode == InferenceMode::NativeCPU;
}

bool NNModel::getAsyncLoad() const { return impl_->asyncLoad_; }
void NNModel::setAsyncLoad(bool async) { impl_->asyncLoad_ = async; }
void NNModel::setLoadingFinishedCallback(const Callback& callback) { impl_->loadingFinishedCallback_ = callback; }
void NNModel::setRunningFinishedCallback(const Callback& callback) { impl_->runningFinishedCallback_ = callback; }
const NNModel::Callback& NNModel::getLoadingFinishedCallback() const { return impl_->loadingFinishedCallback_; }
const NNModel::Callback& NNModel::getRunningFinishedCallback() const { return impl_->runningFinishedCallback_; }

void NNModel::read(Serialization::IDeserializationContext* context) {
    Impl* impl = impl_.get();
    // An asset already set is left alone, with its file and state; a different one makes the model
    // NotReady, so it has to be built again.
    context->readGenericReference(Keys::MODEL, [impl](std::shared_ptr<Serialization::SerializableWithUID> object) {
        auto asset = std::dynamic_pointer_cast<MLAsset>(object);
        if (asset == impl->model_)
            return;
        impl->model_ = asset;
        if (asset)
            impl->modelFile_ = asset->getModelFile();
        impl->setState(ModelState::NotReady);
    });
    impl_->asyncLoad_ = context->readBool(Keys::ASYNC_LOAD, impl_->asyncLoad_);
    // Goes through the setter, so the range check and the choice of backends apply to stored
    // values too.
    setInferenceMode(static_cast<InferenceMode>(context->readEnum(Keys::INFERENCE_MODE, inferenceModeNames())));
    impl_->inputs_.clear();
    impl_->outputs_.clear();
    readPlaceholderArray(
        context, Keys::INPUTS, Keys::INPUT, [] { return std::make_shared<InputPlaceholder>(); },
        [impl](std::shared_ptr<BasePlaceholder> input) {
            impl->inputs_[input->getName()] = std::static_pointer_cast<InputPlaceholder>(input);
        });
    readPlaceholderArray(
        context, Keys::OUTPUTS, Keys::OUTPUT, [] { return std::make_shared<OutputPlaceholder>(); },
        [impl](std::shared_ptr<BasePlaceholder> output) {
            impl->outputs_[output->getName()] = std::static_pointer_cast<OutputPlaceholder>(output);
        });
}

// Saves settings and placeholders; the loaded network, results and callbacks are not written. The
// maps are ordered, so placeholders are passed on sorted by name.
void NNModel::write(Serialization::ISerializationContext* context) {
    context->writeReferenceGeneric(
        Keys::MODEL, std::static_pointer_cast<Serialization::SerializableWithUID>(impl_->model_), "Asset.MLAsset");
    context->writeBool(Keys::ASYNC_LOAD, impl_->asyncLoad_);
    context->writeEnum(Keys::INFERENCE_MODE, static_cast<int32_t>(impl_->inferenceMode_), inferenceModeTexts());
    std::vector<BasePlaceholder*> inputs, outputs;
    for (const auto& [name, input] : impl_->inputs_)
        inputs.push_back(input.get());
    for (const auto& [name, output] : impl_->outputs_)
        outputs.push_back(output.get());
    writePlaceholderArray(context, Keys::INPUTS, Keys::INPUT, inputs);
    writePlaceholderArray(context, Keys::OUTPUTS, Keys::OUTPUT, outputs);
}

// The copy shares the asset and file handle but has its own cloned placeholders, run context and
// network; a run in progress is not carried over.
std::shared_ptr<NNModel> NNModel::copy() const {
    auto impl = std::make_unique<Impl>(impl_->scene_);
    impl->model_ = impl_->model_;
    impl->modelFile_ = impl_->modelFile_;
    std::vector<std::shared_ptr<InputPlaceholder>> inputs;
    std::vector<std::shared_ptr<OutputPlaceholder>> outputs;
    for (const auto& [name, input] : impl_->inputs_)
        inputs.push_back(input);
    for (const auto& [name, output] : impl_->outputs_)
        outputs.push_back(output);
    impl->cloneFrom(inputs, outputs);
    impl->loadingFinishedCallback_ = impl_->loadingFinishedCallback_;
    impl->runningFinishedCallback_ = impl_->runningFinishedCallback_;
    impl->backends_ = impl_->backends_;
    impl->options_ = impl_->options_;
    impl->asyncLoad_ = impl_->asyncLoad_;
    impl->inferenceMode_ = impl_->inferenceMode_;
    // Last, because loading uses the file, shapes, backends and options set above. With asyncLoad_
    // off the network is loaded, and the loading callback called, before copy returns.
    impl->build();
    return std::make_shared<NNModel>(std::move(impl));
}

}  // namespace BV::Diorel::Features::NN::Primitives
