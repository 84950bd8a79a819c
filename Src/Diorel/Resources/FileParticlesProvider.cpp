#include "Src/Diorel/Resources/FileParticlesProvider.h"

#include "Src/Diorel/Resources/IResourceProviderVisitor.h"
#include "Src/Diorel/Serialization/FileLocation.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace Keys {
constexpr const char* TYPE = "type";
constexpr const char* FILE_NAME = "filename";
}  // namespace Keys

FileParticlesProvider::FileParticlesProvider(Scene* scene) : ParticlesProvider(scene) {}

FileParticlesProvider::FileParticlesProvider(Scene* scene, std::string fileName)
    : ParticlesProvider(scene), fileName_(std::move(fileName)) {}

void FileParticlesProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    fileName_ = context->readFilename(Keys::FILE_NAME, std::string());
}

void FileParticlesProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, TYPE_NAME);
    context->writeString(Keys::FILE_NAME, fileName_);
}

void FileParticlesProvider::load(LoadHint) {
    if (particles_ || fileName_.empty())
        return;
    // The file stays named inside the lens: its folder is where its atlas images lie.
    std::string root = getBaseDirectory();
    if (!root.empty() && root.back() != '/')
        root += '/';
    IO::FileInfo info(fileName_, root, Serialization::FileLocation::LENS_RELATIVE);
    std::vector<uint8_t> bytes = readFile(fileName_, Serialization::FileLocation::LENS_RELATIVE).readAllBytes();
    particles_ = std::make_shared<Primitives::Particles>(std::move(info), std::move(bytes));
}

void FileParticlesProvider::visit(IResourceProviderVisitor* visitor) { visitor->visit(this); }

}  // namespace BV::Diorel::Resources
