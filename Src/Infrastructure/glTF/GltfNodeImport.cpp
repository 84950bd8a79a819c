/*
 * Turns the nodes of a glTF scene into scene objects in two phases. importNode is called for a
 * root, walks down its children and gives each node's object its transform, mesh visuals,
 * animation, camera and light, appending what it made to the import result. Along the way it fills
 * a map from node index to object. completeScene then reads that map to add the parts that span
 * the whole tree, the animation mixer and the skin. It has to run last, because a skin names its
 * joints by node index and they may sit anywhere in the tree.
 */
#include "Src/Infrastructure/glTF/GltfNodeImport.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Infrastructure/glTF/GltfMaterialsImport.h"
#include "Src/Infrastructure/glTF/GltfUtils.h"

namespace BV::Infrastructure::glTF {

namespace {

using namespace Diorel;

// The component is already attached when it is returned, so a caller that then finds it cannot be
// configured has to destroy it instead of just dropping the pointer.
template <typename T>
std::shared_ptr<T> addComponent(SceneObject& object) {
    auto component = std::make_shared<T>();
    object.addComponent(component);
    return component;
}

std::size_t componentsOf(int type) { return DataMaps::TYPE_COMPONENTS_NUMBER.at(type); }

// The parser leaves an absent property as an empty vector, so the size checks double as presence
// tests and a missing property keeps the transform's current value. The matrix is applied last.
void applyTransform(SceneObject& object, const tinygltf::Node& node) {
    Transform& transform = *object.getTransform();
    if (node.translation.size() == componentsOf(TINYGLTF_TYPE_VEC3))
        transform.setLocalPosition(glm::vec3(static_cast<float>(node.translation[0]),
                                             static_cast<float>(node.translation[1]),
                                             static_cast<float>(node.translation[2])));
    // glTF stores a quaternion as x, y, z, w while the glm constructor takes w first. The identity
    // [0, 0, 0, 1] therefore becomes quat(1, 0, 0, 0).
    if (node.rotation.size() == componentsOf(TINYGLTF_TYPE_VEC4))
        transform.setLocalRotation(glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                                             static_cast<float>(node.rotation[1]),
                                             static_cast<float>(node.rotation[2])));
    if (node.scale.size() == componentsOf(TINYGLTF_TYPE_VEC3))
        transform.setLocalScale(glm::vec3(static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                                          static_cast<float>(node.scale[2])));
    if (node.matrix.size() == componentsOf(TINYGLTF_TYPE_MAT4)) {
        glm::mat4 m;
        // Both sides are column-major, so element 4 * c + r goes to column c, row r. The x
        // translation, element 12, lands in m[3][0].
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r)
                m[c][r] = static_cast<float>(node.matrix[static_cast<std::size_t>(4 * c + r)]);
        }
        transform.setLocalTransform(m);
    }
}

// Adds one visual and one blend shape component per primitive, all on the node's own object. A
// node without a mesh is left as it is, while a mesh index outside the table throws.
void importMesh(SceneObject& object, const tinygltf::Node& node, const GltfImportTables& tables,
                const GltfImportContext& context, ImportResult& result) {
    if (node.mesh == TinyGltfConstants::NO_PROPERTY_IDX)
        return;
    if (!Utils::isIndexValid(node.mesh, tables.meshes.size()))
        throw std::runtime_error("Node mesh index " + std::to_string(node.mesh) + " does not exist");
    const auto& renderMeshes = tables.meshes[static_cast<std::size_t>(node.mesh)];
    const tinygltf::Mesh& gltfMesh = context.model.meshes[static_cast<std::size_t>(node.mesh)];
    for (std::size_t i = 0; i < renderMeshes.size(); ++i) {
        // Render meshes and primitives are paired by position, so each mesh table entry must keep
        // the order of the glTF primitives and hold no more items than there are primitives.
        const tinygltf::Primitive& primitive = gltfMesh.primitives[i];
        auto visual = addComponent<Components::RenderMeshVisual>(object);
        visual->setRenderMesh(renderMeshes[i]);
        visual->setName(gltfMesh.name);
        // A primitive with no valid material index is not an error: its visual simply gets no
        // material here.
        if (Utils::isIndexValid(primitive.material, tables.materials.size())) {
            const auto& material = tables.materials[static_cast<std::size_t>(primitive.material)];
            MaterialsImport::postProcessMaterial(material.get(), primitive);
            visual->addMaterial(material);
            // Recorded once per use, so a material shared by three primitives appears three times
            // in the result.
            result.materials.emplace_back(material->getName(), material);
        }
        auto blendShapes = addComponent<Components::BlendShapes>(object);
        const auto mesh = renderMeshes[i]->getOrLoadMesh();
        // Default weights are chosen shape by shape: the node's value first, then the mesh's, then
        // 0. With node weights {0.5}, mesh weights {0.1, 0.2} and three shapes, the defaults are
        // 0.5, 0.2 and 0. A render mesh that yields no mesh skips the loop.
        for (std::size_t j = 0; mesh && j < mesh->blendShapes.size(); ++j) {
            double weight = 0.0;
            if (node.weights.size() > j)
                weight = node.weights[j];
            else if (gltfMesh.weights.size() > j)
                weight = gltfMesh.weights[j];
            blendShapes->getState().setDefaultWeight(mesh->blendShapes[j].name, static_cast<float>(weight));
        }
        result.meshes.emplace_back(renderMeshes[i]->getName(), renderMeshes[i]);
    }
}

// An index outside the camera list throws, but a camera of an unknown type is only logged and the
// import goes on.
void importCamera(SceneObject& object, const tinygltf::Node& node, const GltfImportContext& context) {
    if (node.camera == TinyGltfConstants::NO_PROPERTY_IDX)
        return;
    if (!Utils::isIndexValid(node.camera, context.model.cameras.size()))
        throw std::runtime_error("Node camera index " + std::to_string(node.camera) + " does not exist");
    const tinygltf::Camera& gltf = context.model.cameras[static_cast<std::size_t>(node.camera)];
    auto camera = addComponent<Components::Camera>(object);
    camera->setClearColor(glm::vec4(0.0f));
    namespace Type = GltfConstants::Camera::Type;
    if (gltf.type == Type::PERSPECTIVE) {
        camera->setCameraType(Components::CameraType::Perspective);
        camera->setFov(static_cast<float>(gltf.perspective.yfov));
        camera->setFar(static_cast<float>(gltf.perspective.zfar));
        camera->setNear(static_cast<float>(gltf.perspective.znear));
        camera->setAspect(static_cast<float>(gltf.perspective.aspectRatio));
    } else if (gltf.type == Type::ORTHOGRAPHIC) {
        camera->setCameraType(Components::CameraType::Orthographic);
        camera->setFar(static_cast<float>(gltf.orthographic.zfar));
        camera->setNear(static_cast<float>(gltf.orthographic.znear));
        camera->setSize(static_cast<float>(gltf.orthographic.ymag));
        // glTF gives an orthographic camera two magnitudes and no ratio, so the aspect is derived:
        // xmag 4 and ymag 2 give 2.
        camera->setAspect(static_cast<float>(gltf.orthographic.xmag / gltf.orthographic.ymag));
    } else {
        // The component was attached before its type was known, so it has to be withdrawn from the
        // object again.
        camera->destroy();
        BV_LOG_ERROR("Unsupported camera type %s\n", gltf.type.c_str());
        return;
    }
    // Comes after all projection values are set; both supported types reach it.
    camera->markViewProjectionDirty();
}

// The light index sits in a node extension, not in a node field. A missing extension, a
// non-integer index or one outside the light list means no light and no error, unlike the camera
// and mesh indices.
void importLight(SceneObject& object, const tinygltf::Node& node, const GltfImportContext& context) {
    namespace Light = GltfConstants::Extensions::Light;
    auto extension = node.extensions.find(Light::EXT_KEY);
    if (extension == node.extensions.end() || !extension->second.IsObject())
        return;
    const tinygltf::Value& index = extension->second.Get(Light::IDX_KEY);
    if (!index.IsInt() || !Utils::isIndexValid(index.Get<int>(), context.model.lights.size()))
        return;
    const tinygltf::Light& gltf = context.model.lights[static_cast<std::size_t>(index.Get<int>())];
    auto light = addComponent<Components::LightSource>(object);
    if (gltf.type == Light::Type::POINT || gltf.type == Light::Type::DIRECTIONAL) {
        light->lightType =
            gltf.type == Light::Type::POINT ? Components::LightType::Point : Components::LightType::Directional;
        // lightType is a plain field, so assigning it runs no setter. Passing the current shadow
        // flag back leaves its value alone but runs its setter with the new type in place.
        light->setCastsShadows(light->getCastsShadows());
        // Without exactly three colour values the light keeps the colour it was created with.
        if (gltf.color.size() == 3)
            light->setColor(glm::vec3(static_cast<float>(gltf.color[0]), static_cast<float>(gltf.color[1]),
                                      static_cast<float>(gltf.color[2])));
    } else {
        light->destroy();
        BV_LOG_ERROR("Unsupported light source type %s\n", gltf.type.c_str());
    }
}

// One node's object under `parent`, with its transform, mesh, animation, camera and light.
std::shared_ptr<SceneObject> importNodeObject(SceneObject& parent, int nodeIndex, const GltfImportTables& tables,
                                              const GltfImportContext& context, ImportResult& result) {
    // The index is used unchecked here; importNode's enter has already tested it.
    const tinygltf::Node& node = context.model.nodes[static_cast<std::size_t>(nodeIndex)];
    auto object = context.scene->addSceneObject(BV::uid(), "");
    object->setParent(&parent, false);
    // Unnamed nodes stay unnamed (the scene would number them).
    object->setName(node.name);
    applyTransform(*object, node);
    importMesh(*object, node, tables, context, result);
    auto animations = tables.animations.find(nodeIndex);
    if (animations != tables.animations.end()) {
        auto animation = addComponent<Components::Animation>(*object);
        for (const ImportedAnimation& imported : animations->second) {
            animation->addAnimationLayer(imported.name, imported.layer);
            // The record's key joins object and layer names: object "Arm" with layer "Walk" gives
            // "Arm_Walk", and an unnamed node gives "_Walk".
            result.animationLayers.emplace_back(object->getName() + "_" + imported.layer->getName(), imported.name,
                                                imported.layer);
        }
    }
    importCamera(*object, node, context);
    importLight(*object, node, context);
    return object;
}

// Reads the k-th of a run of tightly packed float matrices, 16 floats or 64 bytes each, so k = 2
// starts at byte 128. There is no bounds check: the caller must have made sure that matrix k
// exists. Copying the bytes avoids any alignment demand on the buffer.
glm::mat4 matrixAt(const std::vector<uint8_t>& bytes, std::size_t k) {
    glm::mat4 m;
    std::memcpy(&m[0][0], bytes.data() + 64 * k, 64);
    return m;
}

}  // namespace

void importNode(SceneObject& parent, int nodeIndex, const GltfImportTables& tables, const GltfImportContext& context,
                ImportResult& result, NodeMap& nodes) {
    // Depth first without recursion: a file can chain nodes arbitrarily deep. Objects are
    // made parent first and children in order; a node is listed once its subtree is done.
    struct Visit {
        std::shared_ptr<SceneObject> object;
        int nodeIndex;
        std::size_t nextChild;
    };
    // Flags only the nodes between the root and the current one. With 0 -> 1 -> 0, the second
    // visit to 0 finds its flag set and throws. The flag is cleared when a node is popped, so a
    // node reached through two separate parents is not refused: it gets two objects, and the one
    // finished later holds the map entry.
    std::vector<char> onPath(context.model.nodes.size(), 0);
    std::vector<Visit> stack;
    // The range check must come first, since the index is used on the flags and then on the
    // model's nodes.
    auto enter = [&](SceneObject& under, int index) {
        if (!Utils::isIndexValid(index, context.model.nodes.size()))
            throw std::runtime_error("Node index " + std::to_string(index) + " does not exist");
        char& visiting = onPath[static_cast<std::size_t>(index)];
        if (visiting)
            throw std::runtime_error("Node " + std::to_string(index) + " is its own ancestor");
        visiting = 1;
        stack.push_back({importNodeObject(under, index, tables, context, result), index, 0});
    };
    enter(parent, nodeIndex);
    while (!stack.empty()) {
        Visit& top = stack.back();
        const auto& children = context.model.nodes[static_cast<std::size_t>(top.nodeIndex)].children;
        if (top.nextChild < children.size()) {
            // The cursor moves on before the child is pushed, so once the child's subtree is
            // popped the loop resumes at the next sibling.
            const int child = children[top.nextChild++];
            // `enter` may move the stack; take the parent out of it first.
            std::shared_ptr<SceneObject> under = top.object;
            enter(*under, child);
            continue;
        }
        nodes[top.nodeIndex] = top.object;
        onPath[static_cast<std::size_t>(top.nodeIndex)] = 0;
        stack.pop_back();
    }
}

// Needs the map filled by all root nodes of the scene, as a skinned node's joints may lie under
// another root.
void completeScene(SceneObject& sceneObject, const NodeMap& nodes, const GltfImportContext& context) {
    auto mixer = addComponent<Components::AnimationMixer>(sceneObject);
    mixer->collectAnimations();
    mixer->setAutoPlay(true);
    // The mixer must be attached and have collected before it can be known whether the scene has
    // layers; with none it is removed again.
    if (mixer->getLayers().empty()) {
        mixer->destroy();
    } else {
        mixer->setVersion(Components::AnimationMixer::MixBehaviorVersion::FBX);
        for (const std::string& name : mixer->getAnimationLayerNames())
            mixer->setWeight(name, 1.0f);
    }

    // The map is walked in ascending node index, so when names repeat the highest index wins: if
    // nodes 2 and 5 are both "Bone", the entry points to 5. The weak pointers keep no object
    // alive.
    std::unordered_map<std::string, std::weak_ptr<SceneObject>> byName;
    bool anySkin = false;
    for (const auto& [index, object] : nodes) {
        byName[object->getName()] = object;
        anySkin = anySkin || context.model.nodes[static_cast<std::size_t>(index)].skin != -1;
    }
    if (!anySkin)
        return;
    // One skin component serves all skinned visuals. It lists every imported node by name, not
    // just the joints, and the bone records built below refer to their objects through these same
    // names.
    auto skin = addComponent<Components::Skin>(sceneObject);
    skin->bones.clear();
    for (auto& [name, object] : byName)
        skin->bones[name] = object;

    for (const auto& [index, object] : nodes) {
        const tinygltf::Node& node = context.model.nodes[static_cast<std::size_t>(index)];
        if (node.skin == -1)
            continue;
        if (!Utils::isIndexValid(node.skin, context.model.skins.size()))
            throw std::runtime_error("Node skin index " + std::to_string(node.skin) + " does not exist");
        // A node with a skin but no mesh visual has nothing to bind, so it is passed over before
        // its joints are looked up.
        auto visuals = object->getComponents("Component.RenderMeshVisual");
        if (visuals.empty())
            continue;
        const tinygltf::Skin& gltfSkin = context.model.skins[static_cast<std::size_t>(node.skin)];
        std::vector<uint8_t> inverse;
        // Inverse bind matrices are optional in glTF. Without a valid accessor the buffer stays
        // empty, and each bone below gets the identity matrix.
        if (Utils::isIndexValid(gltfSkin.inverseBindMatrices, context.model.accessors.size())) {
            const tinygltf::Accessor& accessor =
                context.model.accessors[static_cast<std::size_t>(gltfSkin.inverseBindMatrices)];
            // These checks are what matrixAt relies on: float 4x4 elements, and at least one per
            // joint. Extra matrices are allowed and ignored.
            if (accessor.type != TINYGLTF_TYPE_MAT4 || accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
                accessor.count < gltfSkin.joints.size())
                throw std::runtime_error("Skin inverse bind matrices do not cover its joints");
            inverse = Utils::getBufferData(context.model, accessor);
        }
        std::vector<Primitives::BoneInfo> bones;
        // Bones keep the order of the skin's joint list, because the joint numbers stored in the
        // vertices are positions in that list, not node indices. A joint that was not imported
        // with this scene throws, as leaving it out would shift all later bones.
        for (std::size_t k = 0; k < gltfSkin.joints.size(); ++k) {
            auto joint = nodes.find(gltfSkin.joints[k]);
            if (joint == nodes.end())
                throw std::runtime_error(
                    "Skinned node : " + object->getName() +
                    ". Cannot find bone object with index : " + std::to_string(gltfSkin.joints[k]));
            bones.push_back({joint->second->getName(), inverse.empty() ? glm::mat4(1.0f) : matrixAt(inverse, k)});
        }
        for (const auto& component : visuals) {
            auto visual = std::dynamic_pointer_cast<Components::RenderMeshVisual>(component);
            if (!visual || !visual->getRenderMesh())
                continue;
            if (auto mesh = visual->getRenderMesh()->getOrLoadMesh()) {
                // The bones are assigned first so that the boxes are generated for the new set.
                mesh->bones = bones;
                // The renderer culls skinned meshes by their bones' boxes.
                mesh->generateBoneAabbs();
            }
            visual->setSkin(skin);
        }
    }
}

}  // namespace BV::Infrastructure::glTF
