/*
 * Turns a file description, set by the host or read from a scene record, into a BinFile without
 * opening the file. Each change of description here goes through setFileInfo, which drops the held
 * file so that the two cannot disagree. A later load builds the new file and goes from Idle to
 * Loaded in one step.
 */
#include "Src/Diorel/Primitives/BinFileProvider.h"

#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FILE_NAME("filename");
constexpr Serialization::Key FILE_INFO("fileinfo");
}  // namespace Keys
}  // namespace

BinFileProvider::BinFileProvider(Scene* scene, const IO::FileInfo& info)
    : ResourceProvider<Primitives::BinFile>(scene) {
    // Set by hand, because setFileInfo returns early for a default `info` and does not reach
    // clear.
    loadStatus_ = LoadStatus::Idle;
    setFileInfo(info);
}

void BinFileProvider::setFileInfo(const IO::FileInfo& info) {
    // Setting the same file again keeps what is loaded.
    if (info == fileInfo_)
        return;
    fileInfo_ = info;
    clear();
}

void BinFileProvider::setFileName(const std::string& name) {
    setFileInfo(IO::FileInfo(name, baseDirectory_, Serialization::FileLocation::LENS_RELATIVE));
}

void BinFileProvider::load(LoadHint) {
    if (file_ || fileInfo_.name.empty())
        return;
    // Lens and engine files stay inside their root: names with ".." are refused. Absolute
    // files are only the host's downloads, which no scene record can name.
    if (fileInfo_.location != Serialization::FileLocation::ABSOLUTE)
        getFullFilename(fileInfo_.name);
    // Made only after the name check, so a refused name leaves no file and an unchanged status.
    file_ = std::make_shared<Primitives::BinFile>(fileInfo_);
    loadStatus_ = LoadStatus::Loaded;
}

void BinFileProvider::clear() {
    file_.reset();
    loadStatus_ = LoadStatus::Idle;
}

void BinFileProvider::read(Serialization::IDeserializationContext* context) {
    // Needed although setFileInfo clears too: that returns early when the record names the file
    // already set, and the old one would stay loaded.
    clear();
    IResourceProvider::read(context);
    if (context->hasValue(Keys::FILE_INFO)) {
        // Absolute locations and ".." are refused by the reader.
        IO::FileInfo info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
        // The root comes from the running engine, replacing whatever the reader returned.
        if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
            info.root = Utils::getCoreResourcesPath();
        setFileInfo(info);
    } else {
        // Reached for records that hold only a name; when both keys are present, as write leaves
        // them, the full description wins.
        setFileInfo(IO::FileInfo(context->readFilename(Keys::FILE_NAME, std::string()), baseDirectory_,
                                 Serialization::FileLocation::LENS_RELATIVE));
    }
}

void BinFileProvider::write(Serialization::ISerializationContext* context) {
    // BinAsset::read looks for this key to decide whether its record holds a provider.
    context->writeString(Keys::TYPE, getTypeName());
    context->writeFilename(Keys::FILE_NAME, fileInfo_.name);
    context->writeFileInfo(Keys::FILE_INFO, fileInfo_);
}

void BinFileProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void BinFileProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<BinFileProvider, IResourceProvider>("BinFileProvider", Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
