/*
 * Saves one asset or scene object with the assets it uses into a folder of two files, and builds
 * new copies from it. Saving collects the assets, writes them and then the root to the content
 * file, and adds the small record last. Loading a handle reads just that record; the content is
 * opened only by instantiate. A prefab knows its place by an absolute folder or by a name relative
 * to the lens, and the absolute one wins when both are set. The loader create throws on failure,
 * while tryImportWithBytes logs a failed parse and returns null.
 */
#include "Src/Diorel/Primitives/Prefab.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Primitives/ILensFiles.h"
#include "Src/Diorel/Primitives/SceneSystemMakers.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/AssetListSerializer.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// PREFAB_TYPE and FOLDER_NAME belong to the record in meta.bin, while ASSETS, ASSET and SCENE
// belong to the content file. Changing one leaves prefabs saved earlier without the key that is
// looked for.
constexpr Serialization::Key PREFAB_TYPE("prefabType");
constexpr Serialization::Key FOLDER_NAME("foldername");
constexpr Serialization::Key ASSETS("assets");
constexpr Serialization::Key ASSET("asset");
constexpr Serialization::Key SCENE("scene");
constexpr Serialization::Key TYPE("type");
}  // namespace Keys

// A lens folder, written with or without the work-directory macro, as a full path; the
// file table refuses names that climb out of the lens.
std::string lensFolder(Scene* scene, const std::string& relativeFolder) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    if (!lens)
        throw Exception("Prefab: no lens folder to find " + relativeFolder + " in");
    const std::string& macro = IO::FileInfo::WorkDirectoryMacro;
    // A name that already starts with the macro is kept, another gets it in front. A name shorter
    // than the macro is fine for compare, which then sees a shorter text and reports a difference.
    const std::string name =
        relativeFolder.compare(0, macro.size(), macro) == 0 ? relativeFolder : macro + relativeFolder;
    if (const auto* files = servicesOf(scene)->getSystem<ILensFiles>())
        return files->getFullFilename(name);
    return makeLensFiles(lens->lensRootPath)->getFullFilename(name);
}

// A null object ends in the exception too, since dynamic_cast of null gives null.
Scene* sceneOf(Serialization::SerializableWithUID* object) {
    if (auto* asset = dynamic_cast<Asset*>(object))
        return asset->getScene();
    if (auto* sceneObject = dynamic_cast<SceneObject*>(object))
        return sceneObject->getScene();
    throw Exception("Tried to create prefab from an unsupported type");
}

// Both tables must agree with each other and with the values of PrefabType: read turns the text
// into the number, write the number into the text.
const Serialization::EnumNames& prefabTypeNames() {
    static const Serialization::EnumNames NAMES{{"Asset", 1}, {"SceneObject", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& prefabTypeTexts() {
    static const Serialization::EnumValueNames TEXTS{{1, "Asset"}, {2, "SceneObject"}};
    return TEXTS;
}
}  // namespace

std::shared_ptr<Prefab> Prefab::createAtPath(Serialization::SerializableWithUID* object, const std::string& folder,
                                             Serialization::BinarySerializer& serializer) {
    // The kind is tested before anything is written, so a refusal leaves no half record.
    auto* asAsset = dynamic_cast<Asset*>(object);
    auto* asObject = dynamic_cast<SceneObject*>(object);
    if (!asAsset && !asObject)
        throw Exception("Tried to create prefab from an unsupported type");
    // A first pass over the object finds the assets it refers to; the output of this pass stays in
    // the collector and does not reach the file.
    Serialization::AssetListSerializer collector;
    object->write(&collector);
    serializer.begin(Keys::ASSETS);
    for (const auto& asset : collector.getAssets()) {
        serializer.begin();
        asset->write(&serializer);
        serializer.end();
    }
    serializer.end();
    auto prefab = std::make_shared<Prefab>(asAsset ? asAsset->getScene() : asObject->getScene(), BV::uid());
    prefab->prefabType_ = asAsset ? PrefabType::Asset : PrefabType::SceneObject;
    serializer.begin(asAsset ? Keys::ASSET : Keys::SCENE);
    object->write(&serializer);
    serializer.end();
    // The content goes out before the record, so a failure here ends without a new meta.bin being
    // written.
    if (!serializer.writeToFile(folder + CONTENT_FILE))
        throw Exception("Prefab: cannot write " + folder + CONTENT_FILE);
    // Set before saveMeta, which asks getAbsoluteFolder where to write; with both folders empty it
    // would look in the lens instead.
    prefab->absoluteFolder_ = folder;
    prefab->saveMeta();
    return prefab;
}

std::shared_ptr<Prefab> Prefab::create(Serialization::SerializableWithUID* object, const std::string& relativeFolder,
                                       Serialization::BinarySerializer& serializer) {
    auto prefab = createAtPath(object, lensFolder(sceneOf(object), relativeFolder), serializer);
    // Only the handle learns its lens folder: every loader takes the folder from its own argument.
    prefab->relativeFolder_ = relativeFolder;
    return prefab;
}

// The key is looked for before it is read, so a record without a type simply counts as no prefab.
bool Prefab::holdsPrefab(Serialization::BinaryDeserializer& reader) {
    return reader.hasValue(Keys::TYPE) && reader.readString(Keys::TYPE) == typeNameString;
}

std::shared_ptr<Prefab> Prefab::create(Scene* scene, const std::string& relativeFolder) {
    const std::string folder = lensFolder(scene, relativeFolder);
    Serialization::BinaryDeserializer reader(folder + METADATA_FILE, scene);
    reader.setBaseDirectoryPath(folder);
    reader.setUseIdMapping(true);
    // Tested before the factory runs: another record (a scene object) would enter the scene.
    if (!holdsPrefab(reader))
        throw Exception("Prefab: " + folder + METADATA_FILE + " holds no prefab");
    auto prefab = std::dynamic_pointer_cast<Prefab>(reader.deserializeSerializable(nullptr));
    if (!prefab)
        throw Exception("Prefab: " + folder + METADATA_FILE + " holds no prefab");
    // Deserializing has filled this from the record, where the name may be empty, so the folder
    // the caller gave replaces it.
    prefab->relativeFolder_ = relativeFolder;
    prefab->absoluteFolder_.clear();
    return prefab;
}

std::vector<uint8_t> Prefab::getBytesFromIO(Scene* scene, const std::string& folder) {
    const std::string path = folder + METADATA_FILE;
    const auto* files = scene ? servicesOf(scene)->getSystem<ILensFiles>() : nullptr;
    auto file = files ? files->tryOpenRead(path) : IO::File::tryOpenRead(path);
    // A file that cannot be opened is no error here: the empty vector is what tryImportWithBytes
    // takes as nothing to import. An empty file gives the same result.
    if (!file) {
        BV_LOG_DEBUG("Opening scene for reading prefab bytes info failed, path %s", folder.c_str());
        return {};
    }
    return file->readAllBytes();
}

std::shared_ptr<Prefab> Prefab::tryImportWithBytes(Scene* scene, const std::string& folder,
                                                   std::shared_ptr<ResourceAccessor> accessor,
                                                   const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        BV_LOG_DEBUG("Trying to import a prefab with empty bytes for scene, path %s", folder.c_str());
        return nullptr;
    }
    std::shared_ptr<Prefab> prefab;
    try {
        Serialization::BinaryDeserializer reader(bytes, scene);
        reader.setBaseDirectoryPath(folder);
        reader.setUseIdMapping(true);
        if (holdsPrefab(reader))
            prefab = std::dynamic_pointer_cast<Prefab>(reader.deserializeSerializable(nullptr));
    } catch (const std::exception& error) {
        BV_LOG_DEBUG("Importing the prefab at %s failed: %s", folder.c_str(), error.what());
        return nullptr;
    }
    if (!prefab) {
        BV_LOG_DEBUG("The record at %s is no prefab", folder.c_str());
        return nullptr;
    }
    // With the absolute folder set below, getAbsoluteFolder gives it directly and needs no lens.
    prefab->relativeFolder_.clear();
    prefab->absoluteFolder_ = folder;
    prefab->pathAccessor_ = std::move(accessor);
    return prefab;
}

std::shared_ptr<Prefab> Prefab::tryImportFromAbsoluteFolder(Scene* scene, const std::string& folder) {
    // The archive is opened before its bytes are read: reading needs the open accessor, and
    // arguments are evaluated in no fixed order.
    std::shared_ptr<ResourceAccessor> accessor = FileUtils::getPathAccessor(folder);
    const std::vector<uint8_t> bytes = getBytesFromIO(scene, folder);
    return tryImportWithBytes(scene, folder, std::move(accessor), bytes);
}

void Prefab::updateFromFolder(Scene* scene, const std::string& relativeFolder) {
    const std::string folder = lensFolder(scene, relativeFolder);
    Serialization::BinaryDeserializer reader(folder + METADATA_FILE, scene);
    reader.setBaseDirectoryPath(folder);
    reader.setUseIdMapping(true);
    if (!holdsPrefab(reader))
        throw Exception("Prefab: " + folder + METADATA_FILE + " holds no prefab");
    // Read aside first so that a record missing a field leaves this prefab as it was.
    Prefab fresh(scene, getUid());
    fresh.read(&reader);
    setName(fresh.getName());
    prefabType_ = fresh.prefabType_;
    // An absolute folder left from an import would win in getAbsoluteFolder and hide the new
    // relative one.
    absoluteFolder_.clear();
    relativeFolder_ = relativeFolder;
}

// Writes the record as the fields stand now: called on a handle that knows its relative folder, it
// stores that name, where createAtPath stored an empty one.
void Prefab::saveMeta() {
    Serialization::BinarySerializer serializer;
    write(&serializer);
    const std::string path = getAbsoluteFolder() + METADATA_FILE;
    if (!serializer.writeToFile(path))
        throw Exception("Prefab: cannot write " + path);
}

// Worked out on every call, so a relative name follows the scene's lens; without a scene or a lens
// that branch throws.
std::string Prefab::getAbsoluteFolder() const {
    return absoluteFolder_.empty() ? lensFolder(getScene(), relativeFolder_) : absoluteFolder_;
}

std::shared_ptr<Serialization::SerializableWithUID> Prefab::instantiate() {
    // An accessor from an import is reused; otherwise one is asked for before the reader opens the
    // content, and kept for later calls.
    if (!pathAccessor_)
        pathAccessor_ = FileUtils::getPathAccessor(absoluteFolder_);
    const std::string folder = getAbsoluteFolder();
    Serialization::BinaryDeserializer reader(folder + CONTENT_FILE, getScene());
    reader.setBaseDirectoryPath(folder);
    // Every stored uid becomes a fresh one, the same one for the same stored uid, so the
    // copy's references stay inside it and never meet objects already in the scene.
    reader.setUseIdMapping(true);
    // The listed assets live as long as something the root reaches refers to them.
    std::vector<std::shared_ptr<Serialization::ISerializable>> assets;
    if (reader.hasValue(Keys::ASSETS)) {
        reader.begin(Keys::ASSETS);
        const int32_t count = reader.getCount();
        for (int32_t i = 0; i < count; ++i) {
            reader.begin(i);
            assets.push_back(reader.deserializeSerializable(nullptr));
            reader.end();
        }
        reader.end();
    }
    std::shared_ptr<Serialization::SerializableWithUID> root;
    if (reader.hasValue(Keys::SCENE)) {
        reader.begin(Keys::SCENE);
        root = std::dynamic_pointer_cast<SceneObject>(reader.deserializeSerializable(nullptr));
        reader.end();
    }
    // createAtPath writes one root. Were both keys there, an asset that loads would replace the
    // scene object, and a record that is no asset would leave it in place.
    if (reader.hasValue(Keys::ASSET)) {
        reader.begin(Keys::ASSET);
        if (auto asset = std::dynamic_pointer_cast<Asset>(reader.deserializeSerializable(nullptr)))
            root = asset;
        else
            BV_LOG_DEBUG("Prefab failed to deserialize an asset.");
        reader.end();
    }
    // Runs after the assets and the root are read, since one may refer to something stored later,
    // and before the assets vector goes out of scope and drops its hold on them.
    reader.resolveReferences();
    return root;
}

void Prefab::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    prefabType_ = static_cast<PrefabType>(context->readEnum(Keys::PREFAB_TYPE, prefabTypeNames()));
    relativeFolder_ = context->readString(Keys::FOLDER_NAME);
    // The record holds no absolute folder, so one from before the read is dropped rather than left
    // to override the name just read.
    absoluteFolder_.clear();
}

void Prefab::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->writeEnum(Keys::PREFAB_TYPE, static_cast<int32_t>(prefabType_), prefabTypeTexts());
    context->writeString(Keys::FOLDER_NAME, relativeFolder_);
}

// The caller gets a bare pointer to a new object. The archive accessor is not copied, so the copy
// asks for its own when it is instantiated; the owner and the context play no part.
Asset* Prefab::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    auto* copy = new Prefab(getScene(), BV::uid());
    copy->absoluteFolder_ = absoluteFolder_;
    copy->relativeFolder_ = relativeFolder_;
    copy->prefabType_ = prefabType_;
    return copy;
}

void Prefab::bindScript(Scripting::Binder& binder) {
    binder.beginClass<Prefab, Asset>("Prefab", Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
