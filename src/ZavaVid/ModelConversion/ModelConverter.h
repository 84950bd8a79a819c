#pragma once
// Converts one model from a source format into a network of a target format:
// definition, source network, declared inputs and outputs, layer-by-layer
// conversion, finishing, and optionally writing.

#include <iosfwd>
#include <memory>
#include <string>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/CoreMLVersion.h"
#include "src/ZavaVid/ModelConversion/LayerConverter.h"
#include "src/ZavaVid/ModelConversion/Network.h"
#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid::ModelConversion {

struct ConversionParams {
    bool computeSourceModelHash = false;
    bool fuseLayers = false;
    bool writeWithoutObfuscation = false;
    CoreMLVersion coreMLVersion = CoreMLVersion::CoreMLSpecNone;  // of a Core ML target
};

class ModelConverter {
public:
    // Only keeps the conversion code referenced (DummyClassLoader): it has no
    // factories and no back ends, so it cannot convert.
    ModelConverter();
    ModelConverter(Backend::Type source, Backend::Type target);
    ~ModelConverter();

    // The version of the converter for a source and target pair: 3 for the engine format
    // to MACE, 1 to Hexagon; any other pair throws.
    static int Version(Backend::Type source, Backend::Type target);

    // Reads the stream to its end (twice with the source hash).
    std::unique_ptr<Network::Network> Convert(std::istream& source, const ModelParams& params,
                                              const ConversionParams& conversion) const;
    void Convert(std::istream& source, const ModelParams& params, const std::string& outputFilePath,
                 const ConversionParams& conversion) const;

private:
    Backend::Type m_sourceBackend{};
    Backend::Type m_targetBackend{};
    std::unique_ptr<Network::Factory> m_networkFactory;
    std::unique_ptr<LayerConversion::Factory> m_layerFactory;  // fills its cache from a const Convert
};

}  // namespace ZavaVid::ModelConversion
