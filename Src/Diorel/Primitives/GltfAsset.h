#pragma once
// A glTF 2.0 model file (JSON ".gltf" or binary GLB) that scripts turn into scene objects.
// The asset keeps the path and the extras of its last import; the import itself belongs
// to the glTF importer, which installs itself here (the scene framework sits below it).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel {
class SceneObject;
}

namespace BV::Diorel::Primitives {

class Material;

// What one import hands back: the new tree's root (null when nothing was built) and the
// model's extras as JSON text.
struct GltfModelInstance {
    std::shared_ptr<SceneObject> root;
    std::string extras;
};

class IGltfModelImporter {
public:
    virtual ~IGltfModelImporter() = default;
    // Throws std::exception subclasses on failure.
    virtual GltfModelInstance importModel(const std::string& path, const std::shared_ptr<Material>& material) = 0;
};

class GltfAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.GltfAsset";
    using ImporterFactory = std::function<std::unique_ptr<IGltfModelImporter>(Scene*)>;

    explicit GltfAsset(Scene* scene);

    // Null unless `path` is an existing regular file; the content is not examined.
    static std::shared_ptr<GltfAsset> createGltfAssetFromPath(Scene* scene, const std::string& path);
    // Magic "glTF" and a declared total length equal to the file's size (any version).
    static bool isGlbAsset(const std::string& path);
    // The glTF importer's; without one every instantiation fails.
    static void registerImporterFactory(ImporterFactory factory);

    // A new copy of the model under `parent` (or at the top without one); null on failure.
    std::shared_ptr<SceneObject> tryInstantiate(const std::shared_ptr<SceneObject>& parent,
                                                const std::shared_ptr<Material>& material);
    const std::string& getExtras() const { return extras_; }
    const std::string& getPath() const { return path_; }

    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }
    static void bindScript(Scripting::Binder& binder);

private:
    std::string path_;
    std::string extras_;
};

}  // namespace BV::Diorel::Primitives
