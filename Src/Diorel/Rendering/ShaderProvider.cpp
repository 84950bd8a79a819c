/*
 * Carries a shader from its file description to compiled variants. Setting or reading a file
 * checks the name and fits its extension to the back end; loading picks the variant file, fetches
 * its text and builds a combiner around it; acquiring then asks that combiner for the shader of a
 * key. The text and the combiner belong together, so a change of file drops both, and load must
 * run again before the next acquire.
 */
#include "Src/Diorel/Rendering/ShaderProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/StringFormat.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/ShaderSourceCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Rendering/ShaderCombiner.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key HASH("hash");
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key FILE_NAME("filename");
constexpr Serialization::Key FROM_BUNDLE("fromBundle");
constexpr Serialization::Key DEFINES("defines");
}  // namespace Keys

// Lenses exported before this core version load their shaders only when first acquired.
constexpr int32_t FIRST_CORE_VERSION_WITH_EAGER_SHADERS = 92;
// The variant folder whose file the scene file's content hash describes.
constexpr const char* MOBILE_VARIANT_FOLDER = "/mobile/glsles100/";

// Null when there are no shared resources or no resolver, which lets setFileInfo run before a back
// end exists. Code that cannot go on without one uses requireCaps instead.
const Rendering::ResolverCaps* currentCaps() {
    auto* resources = Infrastructure::SharedResources::currentOrNull();
    Resolver* resolver = resources ? resources->getResolver() : nullptr;
    return resolver ? &resolver->getCaps() : nullptr;
}

const Rendering::ResolverCaps& requireCaps() {
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    return resolver->getCaps();
}

// Splits at both kinds of slash and looks for a segment that is exactly "..". "a/../b" is caught
// at its second segment, while "a..b/c" passes because its dots are part of a longer name.
bool hasParentSegment(const std::string& name) {
    std::size_t position = 0;
    // The bound includes the end of the string, so the segment after a trailing slash is examined
    // as well; it is empty and matches nothing. After the last segment, position becomes size + 1
    // and ends the loop.
    while (position <= name.size()) {
        std::size_t next = name.find_first_of("/\\", position);
        if (next == std::string::npos)
            next = name.size();
        if (name.compare(position, next - position, "..") == 0 && next - position == 2)
            return true;
        position = next + 1;
    }
    return false;
}

bool opens(const std::string& path, IO::FileOptions options = IO::FileOptions::None) {
    auto file = IO::File::tryOpenRead(path, options);
    return file && file->isOpen();
}
}  // namespace

// ---- ShaderProvider ----

ShaderProvider::ShaderProvider(Scene* scene)
    : ResourceProviderWithArgs<Rendering::INativeShader, ShaderAcquireArgs>(scene) {}
ShaderProvider::~ShaderProvider() = default;

void ShaderProvider::load(LoadHint) {
    if (combiner_)
        return;
    // FileShaderProvider returns its source_ here, so its own load must have set that before
    // calling this one.
    auto source = getShaderSource();
    if (!source)
        fail("Shader source cannot be nullptr.");
    combiner_ = std::make_shared<Rendering::ShaderCombiner>(std::move(source));
    combinerPointer_ = combiner_.get();
}

Rendering::INativeShader* ShaderProvider::acquireInternal(const ShaderAcquireArgs& key) {
    if (!combinerPointer_)
        fail("ShaderProvider::acquireInternal() call before load()");
    // The shared pointer returned by getShader is a temporary, but the combiner's map holds
    // another share. The raw pointer therefore stays valid until the combiner is destroyed,
    // normally by clear().
    return combinerPointer_->getShader(key).get();
}

void ShaderProvider::clear() {
    // The raw pointer is reset along with its owner; left set, it would pass the check in
    // acquireInternal and reach a destroyed combiner.
    combinerPointer_ = nullptr;
    combiner_.reset();
}

// ---- FileShaderProvider ----

FileShaderProvider::FileShaderProvider(Scene* scene) : ShaderProvider(scene) {}

FileShaderProvider::FileShaderProvider(Scene* scene, const std::string& fileName, bool fromCore)
    : ShaderProvider(scene) {
    // Without a scene there is no lens context to supply a root folder, so the file can only be an
    // engine resource.
    if (!scene || fromCore) {
        setFileInfo(
            IO::FileInfo(fileName, Utils::getCoreResourcesPath(), Serialization::FileLocation::ENGINE_RESOURCES));
    } else {
        const auto& lens = servicesOf(scene)->getLensContext();
        setFileInfo(IO::FileInfo(fileName, lens ? lens->lensRootPath : std::string(),
                                 Serialization::FileLocation::LENS_RELATIVE));
    }
}

FileShaderProvider::FileShaderProvider(Scene* scene, const IO::FileInfo& info) : ShaderProvider(scene) {
    setFileInfo(info);
}

void FileShaderProvider::setFileInfo(const IO::FileInfo& info) {
    // Both checks run before any member changes, so a rejected file leaves the previous one, and
    // whatever was loaded from it, in place.
    if (info.location != Serialization::FileLocation::LENS_RELATIVE &&
        info.location != Serialization::FileLocation::ENGINE_RESOURCES)
        throw Exception("Shader files must lie inside the lens or the engine resources: " + info.name);
    if (hasParentSegment(info.name))
        throw Exception("Shader file name may not contain '..': " + info.name);
    IO::FileInfo next = info;
    // Without a back end there is no variant to pick: the name stays as given.
    if (const auto* caps = currentCaps()) {
        // Only the ending is replaced, cut off by its length: with the extension "abc" and the tag
        // "xyz", "blur.abc" becomes "blur.xyz".
        const std::string extension = IO::File::getFileExtension(next.name);
        if (extension != caps->backendTag)
            next.name = next.name.substr(0, next.name.size() - extension.size()) + caps->backendTag;
    }
    // The comparison uses the name after the extension change, the same form that is stored.
    // Setting the same file twice therefore keeps the loaded source and its variants.
    if (next.location == fileInfo_.location && next.name == fileInfo_.name && next.root == fileInfo_.root)
        return;
    fileInfo_ = std::move(next);
    clear();
}

IO::FileInfo FileShaderProvider::resolveVariant() const { return resolveVariant(requireCaps().platformShaderFolder); }

// The empty name returns first, so that case needs no back end; any other name does, because
// resolveVariant reads the caps. For a lens file the folder is the fixed mobile one, whatever
// folder the current back end loads from.
uint64_t FileShaderProvider::getFileHash() const {
    if (fileInfo_.name.empty())
        return 0;
    return IO::File::calculateFileHash(resolveVariant(MOBILE_VARIANT_FOLDER));
}

// Engine files and lens files are resolved differently. An engine file must be found in one of the
// search folders or the call throws, and the folder argument plays no part. A lens file missing
// from its variant folder falls back to the name as stored, with no exception.
IO::FileInfo FileShaderProvider::resolveVariant(const std::string& lensVariantFolder) const {
    const auto& caps = requireCaps();
    IO::FileInfo resolved = fileInfo_;
    if (resolved.location == Serialization::FileLocation::ENGINE_RESOURCES) {
        // The first folder in which the file opens wins, so the order of shaderSearchFolders is
        // the order of preference.
        for (const std::string& folder : caps.shaderSearchFolders) {
            if (opens(folder + fileInfo_.name, IO::FileOptions::FromBundle)) {
                resolved.name = folder + fileInfo_.name;
                resolved.root = Utils::getCoreResourcesPath();
                return resolved;
            }
        }
        throw Exception(string_format("Cannot find include file: %s", fileInfo_.name.c_str()));
    }
    auto [folder, file] = Utils::splitPath(fileInfo_.name);
    // The variant folder goes between the directory and the file name: "fx" and "a.sh" with
    // "/mobile/glsles100/" give "fx/mobile/glsles100/a.sh".
    std::string candidate = folder + lensVariantFolder + file;
    if (auto path = IO::FileInfo(candidate, resolved.root).tryGetFullPath(); path && opens(*path))
        resolved.name = std::move(candidate);
    return resolved;
}

void FileShaderProvider::load(LoadHint hint) {
    // The source marks the provider as loaded, so repeated calls do nothing until clear() resets
    // it.
    if (source_)
        return;
    Scene* scene = getScene();
    // With exporter core version 91 a load with any other hint returns here and the status stays
    // Idle; the OnAcquire load then does the work. Version 92, or no scene at all, loads at once.
    if (hint != LoadHint::OnAcquire && scene &&
        servicesOf(scene)->getExporterCoreVersion() < FIRST_CORE_VERSION_WITH_EAGER_SHADERS)
        return;
    // Failures of the source cache (a file that does not open names its path) pass through.
    source_ = Infrastructure::SharedResources::current().getShaderSourceCache().get(resolveVariant(), hash_);
    ShaderProvider::load(hint);
}

void FileShaderProvider::clear() {
    source_.reset();
    ShaderProvider::clear();
}

void FileShaderProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    hash_ = context->readUInt64(Keys::HASH, 0);
    IO::FileInfo info;
    // A full file record takes precedence. Without one, the description is put together from the
    // name, the bundle flag and the directory of the file being read.
    if (context->hasValue(Keys::FILE_INFO)) {
        info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
    } else {
        info.name = context->readFilename(Keys::FILE_NAME, std::string());
        info.location = context->readBool(Keys::FROM_BUNDLE, false) ? Serialization::FileLocation::ENGINE_RESOURCES
                                                                    : Serialization::FileLocation::LENS_RELATIVE;
        info.root = context->getBaseDirectoryPath();
    }
    // The root of an engine file is always taken from the running engine, so a root stored in the
    // record has no effect.
    if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
        info.root = Utils::getCoreResourcesPath();
    setFileInfo(info);
    // An absent or empty list of defines is accepted; only one with entries is refused.
    if (context->hasValue(Keys::DEFINES) && !context->readStringVec(Keys::DEFINES).empty())
        throw Exception("Lens using deprecated functionality");
    // setFileInfo keeps the loaded state when the file is unchanged, so this call is what makes a
    // re-read of the same file start afresh.
    clear();
}

// Writes the file both as a full record and as the name and flag that read() falls back on. The
// name is the stored one with the back end's extension, not the variant path, and the hash is the
// member as it stands, not computed here.
void FileShaderProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, TYPE_NAME);
    context->writeUInt64(Keys::HASH, hash_);
    context->writeFileInfo(Keys::FILE_INFO, fileInfo_);
    context->writeFilename(Keys::FILE_NAME, fileInfo_.name);
    context->writeBool(Keys::FROM_BUNDLE, fileInfo_.location == Serialization::FileLocation::ENGINE_RESOURCES);
}

void FileShaderProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void FileShaderProvider::recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                                 ReplayResourceRegistry&) {
    if (table)
        table->entries.resize(resources.size());
}

void FileShaderProvider::updateResourcesFromReplay(const ReplayTable* table,
                                                   std::vector<std::shared_ptr<FileShaderProvider>>& providers,
                                                   ReplayResourceLoader&) {
    // Provider i belongs to entry i; without a table the list becomes empty. With three entries
    // and a list of null, a provider without a file and one with a file, the first and third are
    // replaced and the second stays.
    providers.resize(table ? table->entries.size() : 0);
    const IO::FileInfo empty;
    for (auto& provider : providers)
        if (!provider || !(provider->fileInfo_ == empty))
            provider = std::make_shared<FileShaderProvider>(nullptr);
}

}  // namespace BV::Diorel::Resources
