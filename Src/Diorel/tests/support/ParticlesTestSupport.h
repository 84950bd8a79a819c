#pragma once
// Particle files for tests, made with the kit's own writer: a provider that serves the
// bytes of one file as if read from a path, and the "sparks" emitter with a one-colour
// atlas image written beside it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/ParticlesProvider.h"
#include "Src/Image/ImageFileWriter.h"
#include "platform/particlekit/ParticleFileBuilders.h"
#include "platform/particlekit/ParticleFileWriter.h"
#include "testing/base/TempFolder.h"

namespace BV::Diorel::Testing {

class BytesParticlesProvider : public Resources::ParticlesProvider {
public:
    BytesParticlesProvider(std::vector<uint8_t> bytes, const std::string& path)
        : Resources::ParticlesProvider(nullptr),
          particles_(std::make_shared<Primitives::Particles>(IO::FileInfo(path, ""), std::move(bytes))) {}
    void write(Serialization::ISerializationContext*) override {}
    void clear() override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void load(Resources::LoadHint) override {}
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }
    Primitives::Particles* acquireInternal() override { return particles_.get(); }

private:
    std::shared_ptr<Primitives::Particles> particles_;
};

// One emitter, "sparks", making 50 particles a second that live a second, two units
// across, standing still, drawn from the 4 x 4 atlas "a.png" of one RGBA colour.
inline std::shared_ptr<Primitives::ParticlesAsset> sparksAsset(const QuorTesting::TempFolder& folder,
                                                               uint32_t rgba = 0x80808080u) {
    std::vector<unsigned char> pixels(4 * 4 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(rgba >> (8 * (3 - i % 4)));
    ImageFileWriter::Pixels image{pixels.data(), 4, 4, 16, ImageFileWriter::PixelOrder::RGBA};
    ImageFileWriter::writePng(folder.file("a.png"), image, 1);
    using namespace Platform::ParticleKit;
    ParticleFileContents c;
    c.header.fileIdentity = 5;
    c.header.atlases = {{"a.png", {8, 8}}};
    c.root.children = {Builders::emitterEntry("sparks", {Builders::particleType("spark", 50, 1, 1, {"a.png"})})};
    return std::make_shared<Primitives::ParticlesAsset>(
        nullptr, std::make_shared<BytesParticlesProvider>(writeParticleFile(c), folder.file("fx.ptc")));
}

}  // namespace BV::Diorel::Testing
