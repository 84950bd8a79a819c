#include "Src/Diorel/Resources/FileScriptProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key FILE_NAME("filename");
}  // namespace Keys
}  // namespace

void FileScriptProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    IO::FileInfo info;
    if (context->hasValue(Keys::FILE_INFO)) {
        info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
    } else {
        info.name = context->readFilename(Keys::FILE_NAME, std::string());
        info.root = context->getBaseDirectoryPath();
    }
    if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
        info.root = Utils::getCoreResourcesPath();
    setFileInfo(info);
}

void FileScriptProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeFileInfo(Keys::FILE_INFO, fileInfo_);
    context->writeFilename(Keys::FILE_NAME, fileInfo_.name);
}

void FileScriptProvider::load(LoadHint) {
    if (script_)
        return;
    // Scripts stored scrambled are named "*.bv" (the extension exactly, in lower case).
    const std::string name = fileInfo_.name;
    const auto dot = name.rfind('.');
    const bool scrambled = (dot == std::string::npos ? name : name.substr(dot + 1)) == "bv";
    IO::File file = readFile(fileInfo_);
    auto script = std::make_shared<Primitives::Script>(file, scrambled);
    script->setType(ScriptType::JavaScript);
    script->setName(name);
    script_ = std::move(script);
}

void FileScriptProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
