/*
 * Turns the pipeline description in a tracking data folder into a compiled pipeline.
 * compileTrackingData deserializes the XML into a dependency graph, then compiles it in a context
 * whose resource loader is a FolderLoader on the same folder, so model files named by the
 * description are looked up beside it. Both failure exits return an empty pipeline and fill
 * `error` when the caller passed one.
 */
#include "tools/face-fixtures/TrackingDataPipeline.h"

#include <fstream>
#include <iterator>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Processing/ObjectLoader/DummyObjectLoader.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/Tracking/FaceTracking/BaseFaceMeshStage/BaseFaceMeshStage.h"
#include "tools/face-fixtures/FixtureWriters.h"

namespace QuorFaceFixtures {

namespace {

// Declared ahead because the ObjectFields specialization has to name the class at global scope,
// before the class body that uses those fields.
class FolderLoader;

}  // namespace
}  // namespace QuorFaceFixtures

template <>
struct BV::ObjectFields<QuorFaceFixtures::FolderLoader> {
    std::string folder;
};

namespace QuorFaceFixtures {
namespace {

using FolderFields = BV::Detail::VirtualObjectFields<FolderLoader>;

// Model files by plain name inside the folder, as the description names them.
class FolderLoader : public BV::ResourceLoader {
    BV_OBJECT_HANDLE(FolderLoader, BV::ResourceLoader)

public:
    explicit FolderLoader(std::string folder) {
        BV::Detail::ObjectDetails::emplaceFields<FolderFields>(*this).folder = std::move(folder);
        BV::Detail::ObjectDetails::setClass<FolderLoader>(*this);
    }
    BV::Object loadResourceFromFile(BV::String const& path) const override {
        const std::string name(path.view());
        // An empty name, a name with a slash and ".." give None: "a.bin" is looked up in the
        // folder, "sub/a.bin" is not.
        if (name.empty() || name.find('/') != std::string::npos || name == "..")
            return BV::Object(BV::None{});
        return BV::ObjectHelper::deserializeFile(
            BV::String(BV::Detail::ObjectDetails::fields<FolderFields>(*this).folder + "/" + name));
    }
};

}  // namespace

BV::CompiledPipeline compileTrackingData(const std::string& folder, std::string* error,
                                         const std::vector<std::string>& results) {
    BV::DummyObjectLoader::initialize();
    // The description names the neutral face mesh stage, which registers itself once linked.
    BV::BaseFaceMeshStage().isNone();
    // A file that cannot be opened leaves `text` empty; the graph check below is where a failed
    // read surfaces.
    std::ifstream in(folder + "/" + FixtureNames::PIPELINE, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    BV::IO::MemoryStream stream(text.data(), text.size());
    BV::IO::XmlSerializer xml;
    BV::DependencyGraph graph = BV::object_cast<BV::DependencyGraph>(xml.deserialize(stream));
    if (graph.isNone()) {
        if (error)
            *error = "not a pipeline description: " + std::string(xml.getLastError().view());
        return {};
    }
    BV::PipelineContext context;
    // Set before compile(), which is handed this context and gets its model files through it.
    BV::PipelineStage::setResourceLoader(context, FolderLoader(folder));
    BV::PipelineCompiler compiler(graph);
    BV::CompiledPipeline pipeline = compiler.compile(context, results, false);
    if (!pipeline && error)
        *error = "the description does not compile";
    return pipeline;
}

}  // namespace QuorFaceFixtures
