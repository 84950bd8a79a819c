/*
 * Runs a whole model conversion: reads the source stream into a network definition, builds the
 * source network from it, creates the target network and converts the layers into it one by one.
 * The stream overload does this work; the path overload calls it and writes the result to a file.
 * The steps depend on their order: inputs and outputs are configured before the first layer is
 * added, and Finalize comes after the last.
 */
#include "src/ZavaVid/ModelConversion/ModelConverter.h"

#include <istream>

#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/DummyClassLoader.h"
#include "src/ZavaVid/ModelHash.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"

namespace ZavaVid::ModelConversion {

ModelConverter::ModelConverter() { DummyClassLoader::LoadClassesAndMethods(); }

ModelConverter::ModelConverter(Backend::Type source, Backend::Type target)
    : m_sourceBackend(source),
      m_targetBackend(target),
      m_networkFactory(std::make_unique<Network::Factory>()),
      m_layerFactory(std::make_unique<LayerConversion::Factory>()) {}

int ModelConverter::Version(Backend::Type source, Backend::Type target) {
    if (source != Backend::DarIDO)
        throw RuntimeException("ModelConverter", "Version", "Source backend for Version() not supported");
    switch (target) {
        case Backend::MACE: return 3;
        case Backend::HEXAGON: return 1;
        default: throw RuntimeException("ModelConverter", "Version", "Destination backend for Version() not supported");
    }
}

ModelConverter::~ModelConverter() {
    m_layerFactory.reset();
    m_networkFactory.reset();
}

std::unique_ptr<Network::Network> ModelConverter::Convert(std::istream& source, const ModelParams& params,
                                                          const ConversionParams& conversion) const {
    const std::shared_ptr<NetworkDefinition> definition =
        LoadNetworkDefinition(source, m_sourceBackend, conversion.fuseLayers);
    const std::unique_ptr<Network::Network> sourceNetwork = m_networkFactory->Get(definition);

    ModelParams io = params;
    // Each side falls back on its own: complete inputs from the caller are kept even when the
    // outputs are taken from the model.
    if (!io.AreInputsComplete())
        io.m_modelInputs = definition->GetInputs();
    if (!io.AreOutputsComplete())
        io.m_modelOutputs = definition->GetOutputs();

    std::unique_ptr<Network::Network> target =
        m_networkFactory->Get(m_sourceBackend, m_targetBackend, conversion.coreMLVersion);
    target->ConfigureInputsAndOutputs(io);

    if (conversion.computeSourceModelHash) {
        // Loading has already read from the stream, perhaps to its end. In a failed state seekg
        // would do nothing, so the state is cleared first and hashing then starts at the first
        // byte; the stream must be seekable.
        source.clear();
        source.seekg(0);
        target->SetSourceModelHash(HashModelStream(source));
    }

    // Converters look up shapes that earlier layers recorded in these two networks, so the
    // source's layer order must be kept.
    for (int i = 0; i < sourceNetwork->GetNumLayers(); ++i) {
        const std::shared_ptr<Layer> layer = sourceNetwork->GetLayer(i);
        const std::shared_ptr<LayerConversion::Converter> converter =
            m_layerFactory->Get(layer->m_layerType, m_sourceBackend, m_targetBackend);
        target->AddLayer(converter->Convert(*layer, m_targetBackend, target, sourceNetwork));
    }
    target->Finalize();
    return target;
}

void ModelConverter::Convert(std::istream& source, const ModelParams& params, const std::string& outputFilePath,
                             const ConversionParams& conversion) const {
    // Checked before the conversion, so that an empty path does not cost a full run.
    if (outputFilePath.empty())
        throw RuntimeException(ClassName(this), "Convert", ConditionMessage("outputFilePath.empty()", false));
    const std::unique_ptr<Network::Network> network = Convert(source, params, conversion);
    auto* engine = dynamic_cast<Network::Darido*>(network.get());
    // This writer belongs to the engine's network class, so the flag has no effect on other
    // targets.
    if (conversion.writeWithoutObfuscation && m_targetBackend == Backend::DarIDO && engine)
        engine->WriteToFileWithoutObfuscation(outputFilePath);
    else
        network->WriteToFile(outputFilePath);
}

}  // namespace ZavaVid::ModelConversion
