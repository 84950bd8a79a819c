/*
 * Passes model loading and prediction on to one replaceable back end. Loading checks the inputs
 * against the options, builds a fresh back end and then lets it read the model. Prediction runs
 * the back end's preprocessing first and feeds the result to its Predict or PredictInto. A back
 * end must therefore be set, normally through LoadModel, before any prediction. The free functions
 * at the end compile models, load network definitions and forward platform settings.
 */
#include "src/ZavaVid/ZavaVid.h"

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/PlatformSpecifics.h"
#include "src/ZavaVid/ZavaVidImplCPU.h"
#include "src/ZavaVid/ZavaVidImplCoreML.h"

namespace ZavaVid {

ZavaVid::ZavaVid(const Options& options) : m_options(options) {}

ZavaVid::~ZavaVid() { m_impl.reset(); }

// Always replaces the current back end, even by one of the same type, so a model loaded earlier is
// gone afterwards and must be loaded again.
void ZavaVid::SetBackend(Backend::Type type) {
    if (!Backend::GetInstance().DoesSupport(type))
        throw RuntimeException(ClassName(this), "SetBackend", "Backend not supported");
    // Built in a local first: if the choice is refused or a constructor throws, m_impl and
    // m_backend keep their old values.
    std::unique_ptr<ZavaVidImplBase> created;
    switch (static_cast<std::uint32_t>(type)) {
        // Type 0, which is also the initial value of m_backend, selects the CPU back end.
        case 0:
        case Backend::DarIDO: created = std::make_unique<ZavaVidImplCPU>(m_options); break;
        case Backend::CoreML: created = std::make_unique<ZavaVidImplCoreML>(m_options); break;
        case Backend::SNPE:
            throw RuntimeException(ClassName(this), "SetBackend",
                                   "Tried to choose SNPE backend, but was not enabled at compile time.");
        case Backend::MACE:
            throw RuntimeException(ClassName(this), "SetBackend",
                                   "Tried to choose MACE backend, but was not enabled at compile time.");
        case Backend::HEXAGON:
            throw RuntimeException(ClassName(this), "SetBackend",
                                   "Tried to choose Hexagon backend, but was not enabled at compile time.");
        default:
            throw RuntimeException(
                ClassName(this), "SetBackend",
                "Backend '" + std::to_string(static_cast<std::uint32_t>(type)) + "' is not supported for inference.");
    }
    m_impl = std::move(created);
    // Only two back ends can get this far, so type 0 is recorded as DarIDO and GetBackend then
    // reports the back end really in use.
    m_backend = static_cast<std::uint32_t>(type) == Backend::CoreML ? Backend::CoreML : Backend::DarIDO;
    if (Logger::isLevelEnabled(LogLevel::INFO))
        Logger::log(LogLevel::INFO, "src/ZavaVid/ZavaVid", "SetBackend", __LINE__, "Created network with backend: %s",
                    Backend::ToString(m_backend).c_str());
}

// Mean and scale are applied only when a single tensor is preprocessed; a map of several inputs is
// merely converted in format. The combination is refused here rather than having the options
// silently ignored.
void ZavaVid::checkInputsAgainstOptions(const ModelParams& params) {
    if (params.m_modelInputs.size() > 1 && (m_options.enableScale || m_options.enableMeanSubtraction))
        throw RuntimeException(ClassName(this), "LoadModel",
                               ConditionMessage("modelParams.m_modelInputs.size() > 1 && (m_options.enableScale || "
                                                "m_options.enableMeanSubtraction)",
                                                false));
}

void ZavaVid::LoadModel(const std::string& path, Backend::Type type, const ModelParams& params) {
    // Checked before SetBackend, so parameters refused here leave the current back end and its
    // model in place. Once SetBackend has succeeded the old model is gone, even if the load that
    // follows throws.
    checkInputsAgainstOptions(params);
    SetBackend(type);
    m_impl->LoadModel(path, params);
}

void ZavaVid::LoadModel(std::istream& stream, Backend::Type type, const ModelParams& params) {
    checkInputsAgainstOptions(params);
    SetBackend(type);
    m_impl->LoadModel(stream, params);
}

void ZavaVid::LoadModel(const std::string& path, Backend::Type type, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs) {
    LoadModel(path, type, ModelParams(inputs, outputs));
}

void ZavaVid::LoadModel(std::istream& stream, Backend::Type type, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs) {
    LoadModel(stream, type, ModelParams(inputs, outputs));
}

void ZavaVid::LoadModel(const std::string& path, Backend::Type type, const std::string& input,
                        const std::vector<std::string>& outputs) {
    // The vector is spelled out so that the call picks the overload taking a list of inputs.
    LoadModel(path, type, std::vector<std::string>{input}, outputs);
}

void ZavaVid::LoadModel(std::istream& stream, Backend::Type type, const std::string& input,
                        const std::vector<std::string>& outputs) {
    LoadModel(stream, type, std::vector<std::string>{input}, outputs);
}

// Gives the prediction methods their back end and throws while none has been set. The error names
// Predict whichever of them called.
ZavaVidImplBase& ZavaVid::impl() {
    if (!m_impl)
        throw RuntimeException(ClassName(this), "Predict", ConditionMessage("m_impl == nullptr", false));
    return *m_impl;
}

TensorMap ZavaVid::Predict(Tensor& tensor, bool allowInPlaceInput) {
    ZavaVidImplBase& backend = impl();
    // Preprocess takes the flag by reference and may raise it once the prepared tensor no longer
    // shares the caller's data. It must run in its own statement before Predict, which then sees
    // the updated flag. The caller's own variable is unaffected, as the flag is passed to this
    // method by value.
    Tensor prepared = backend.Preprocess(tensor, allowInPlaceInput);
    return backend.Predict(prepared, allowInPlaceInput);
}

void ZavaVid::PredictInto(Tensor& tensor, TensorMap& outputs, bool allowInPlaceInput) {
    ZavaVidImplBase& backend = impl();
    Tensor prepared = backend.Preprocess(tensor, allowInPlaceInput);
    backend.PredictInto(prepared, outputs, allowInPlaceInput);
}

TensorMap ZavaVid::Predict(TensorMap& tensors, bool allowInPlaceInput) {
    ZavaVidImplBase& backend = impl();
    // With one entry the map gets the same treatment as a single tensor, mean and scale included.
    TensorMap prepared = backend.Preprocess(tensors, allowInPlaceInput);
    return backend.Predict(prepared, allowInPlaceInput);
}

void ZavaVid::SetOptions(const Options& options) {
    // Kept here as well as in the back end, because SetBackend builds each new back end from this
    // copy.
    m_options = options;
    if (m_impl)
        m_impl->SetOptions(m_options);
}

TensorFormat ZavaVid::GetInternalTensorFormat() const {
    if (!m_impl)
        throw RuntimeException(ClassName(this), "GetInternalTensorFormat",
                               ConditionMessage("m_impl == nullptr", false));
    return m_impl->GetInternalTensorFormat();
}

std::string CompileModelFromDarido(std::istream& stream, const ModelParams& params, Backend::Type target,
                                   const std::string& directory) {
    // Just these two targets are forwarded; for any other the function throws without having read
    // from the stream.
    if (target == Backend::MACE)
        return PlatformSpecifics::CompileMACEModelFromDarido(stream, params, directory, false);
    if (target == Backend::CoreML)
        return PlatformSpecifics::CompileCoreMLModelFromDarido(stream, params, directory, false);
    throw RuntimeException("ZavaVid", "CompileModelFromDarido", "Unspported backend for conversion");
}

std::shared_ptr<NetworkDefinition> LoadNetworkDefinition(std::istream& stream, Backend::Type format, bool flag) {
    // The definition is owned locally while it loads, so it is freed if LoadFromStream throws.
    // Callers receive only a loaded one, with shared ownership.
    std::unique_ptr<NetworkDefinition> definition = NetworkDefinitions::Factory().Get(format, flag);
    definition->LoadFromStream(stream);
    return std::shared_ptr<NetworkDefinition>(std::move(definition));
}

void SetAppSpecificDynamicLibrariesPath(const std::string& path) {
    PlatformSpecifics::SetAppSpecificDynamicLibrariesPath(path);
}

std::string GetSupportedHexagonNNLibraryVersion() { return PlatformSpecifics::GetSupportedHexagonNNLibraryVersion(); }

}  // namespace ZavaVid
