#pragma once
// A saved piece of a lens (one scene object with its subtree, or one asset) kept in
// a folder with every asset it depends on: "meta.bin" holds this record, "scene.scn"
// the content. Instantiating reads the content again with fresh uids.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV {
class ResourceAccessor;
}
namespace BV::Diorel::Serialization {
class BinaryDeserializer;
class BinarySerializer;
}  // namespace BV::Diorel::Serialization

namespace BV::Diorel::Primitives {

enum class PrefabType : int32_t { Asset = 1, SceneObject = 2 };

class Prefab : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.Prefab";
    static int32_t getVisibility() { return 100; }
    static constexpr const char* METADATA_FILE = "/meta.bin";
    static constexpr const char* CONTENT_FILE = "/scene.scn";

    explicit Prefab(Scene* scene) : Asset(scene) {}
    Prefab(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

    // Writes the object's content (an Asset or a SceneObject) and the assets it refers
    // to into `folder` through the caller's fresh writer, then the prefab's own record.
    static std::shared_ptr<Prefab> createAtPath(Serialization::SerializableWithUID* object, const std::string& folder,
                                                Serialization::BinarySerializer& serializer);
    // The same, into a folder of the object's lens; the handle then holds the relative folder,
    // while the record on disk keeps the empty name it was saved with.
    static std::shared_ptr<Prefab> create(Serialization::SerializableWithUID* object, const std::string& relativeFolder,
                                          Serialization::BinarySerializer& serializer);
    static const char* getMetadataFilePath() { return METADATA_FILE; }

    // The record in "meta.bin" of a lens folder; file errors propagate and a record that is
    // no prefab is refused with BV::Exception.
    static std::shared_ptr<Prefab> create(Scene* scene, const std::string& relativeFolder);
    // All bytes of the folder's "meta.bin" (through the lens's file table when there is a
    // scene), or none when it cannot be opened.
    static std::vector<uint8_t> getBytesFromIO(Scene* scene, const std::string& folder);
    // The prefab of "meta.bin" bytes read earlier, kept at the absolute folder with the
    // archive kept open by `accessor`; null for empty bytes or a record that is no prefab.
    static std::shared_ptr<Prefab> tryImportWithBytes(Scene* scene, const std::string& folder,
                                                      std::shared_ptr<ResourceAccessor> accessor,
                                                      const std::vector<uint8_t>& bytes);
    static std::shared_ptr<Prefab> tryImportFromAbsoluteFolder(Scene* scene, const std::string& folder);
    // Reads this prefab's kind and name again from a lens folder's "meta.bin"; keeps the uid.
    void updateFromFolder(Scene* scene, const std::string& relativeFolder);

    // The new root (a parentless scene object or an asset) read from "scene.scn", or
    // null when the file holds neither; file and format errors propagate.
    std::shared_ptr<Serialization::SerializableWithUID> instantiate();
    void saveMeta();

    // The absolute folder when known, else the lens file system's name of the relative one.
    std::string getAbsoluteFolder() const;
    void setAbsoluteFolder(std::string folder) { absoluteFolder_ = std::move(folder); }
    const std::string& getRelativeFolder() const { return relativeFolder_; }
    void setRelativeFolder(std::string folder) { relativeFolder_ = std::move(folder); }
    PrefabType getPrefabType() const { return prefabType_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    // Same folders and kind, new uid; nothing on disk is copied.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }
    static void bindScript(Scripting::Binder& binder);

private:
    // A reader over a "meta.bin" positioned at its root record, refused unless that is a prefab.
    static bool holdsPrefab(Serialization::BinaryDeserializer& reader);

    std::string absoluteFolder_;
    std::string relativeFolder_;
    PrefabType prefabType_ = PrefabType::SceneObject;
    // Keeps the lens archive holding the folder open while the prefab lives.
    std::shared_ptr<ResourceAccessor> pathAccessor_;
};

}  // namespace BV::Diorel::Primitives
