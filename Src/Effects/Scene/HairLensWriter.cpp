/*
 * Builds a hair test scene: a tracked head object under the camera carries a hair visual, a sphere
 * collider stands in for the head, and a row of splines gives the strands. Files come first: both
 * shaders are written to the work folder, and the collider grid is computed, saved and then named
 * by its path relative to the lens. addHair drives the helpers and wires their results into one
 * HairVisual, with a main material and a fallback material that differ only in their shader. The
 * sphere, the strand roots and the collider share one radius, so the strands start just clear of
 * the surface they fall onto.
 */
#include "Src/Effects/Scene/internal/HairLensWriter.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/CoreSimulation/LevelsetCollider.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace BV::Diorel::Infrastructure {
namespace {

// These paths serve twice: joined to the work folder to write the file, and alone as the name by
// which the lens finds it. Both uses have to go through the same constant.
constexpr const char* COLLIDER_FILE = "hair/head.levelset";
constexpr const char* HAIR_SHADER_FILE = "shaders/hair.glsl";
constexpr const char* RIBBON_SHADER_FILE = "shaders/hairRibbon.glsl";
constexpr int COLLIDER_RESOLUTION = 32;
// Both steps come to 11.25 degrees: 180 / 16 from pole to pole and 360 / 32 around. The sphere
// therefore has 16 * 32 * 2 = 1024 triangles, or 3072 vertices.
constexpr int SPHERE_RINGS = 16;
constexpr int SPHERE_SEGMENTS = 32;

// The strand data map holds world positions: the template's y is the point, its x the side,
// spread across the strand by "strandWidth". `mapSize` is the lens's one group: points by
// strands.
constexpr const char* HAIR_SHADER =
    "#version 120\n"
    "#extension GL_ARB_draw_instanced : enable\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ViewMatrix;\n"
    "uniform mat4 vl_ProjectionMatrix;\n"
    "uniform sampler2D strandDataMapTexture;\n"
    "uniform vec2 mapSize;\n"
    "uniform float strandWidth;\n"
    "uniform float singleStrandInterpolationInstanceCount;\n"
    "uniform float multiStrandInterpolationInstanceCount;\n"
    "void main() {\n"
    "  float copies = singleStrandInterpolationInstanceCount + multiStrandInterpolationInstanceCount + 1.0;\n"
    "  float strand = floor(float(gl_InstanceIDARB) / copies);\n"
    "  vec2 uv = (vec2(position.y, strand) + 0.5) / mapSize;\n"
    "  vec3 p = texture2DLod(strandDataMapTexture, uv, 0.0).xyz;\n"
    "  p.xy += position.x * strandWidth * vec2(0.7071);\n"
    "  gl_Position = vl_ProjectionMatrix * vl_ViewMatrix * vec4(p, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";

// The ribbons' two sides (strandProperties.x: +1 left, -1 right) spread by "strandWidth".
constexpr const char* RIBBON_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec3 strandProperties;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform float strandWidth;\n"
    "void main() {\n"
    "  vec2 side = strandProperties.x * strandWidth * vec2(0.7071);\n"
    "  gl_Position = vl_ModelViewProjectionMatrix * (position + vec4(side, 0.0, 0.0));\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";

// Makes a one-pass material over a shader file that is already named by its lens path. The main
// and the fallback hair both come through here, so a parameter added here reaches both shaders.
std::shared_ptr<Primitives::Material> hairMaterial(Scene& scene, const std::string& shaderFile,
                                                   const SceneLensHair& hair) {
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(shaderFile, false);
    // With no depth test or depth write, strands cover one another purely in the order they are
    // drawn, and the head does not hide the hair behind it.
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    // The strands are flat strips that can turn either face to the camera, so neither side may be
    // culled.
    pass->setTwoSided(true);
    pass->setVec4Parameter(PooledString("baseColor"), hair.colour);
    // The hair shader divides a (point, strand) texel position by this size to reach the strand
    // data map, so the order is points first, strands second. The ribbon shader declares no such
    // uniform.
    pass->setVec2Parameter(PooledString("mapSize"),
                           glm::vec2(static_cast<float>(hair.pointsPerStrand), static_cast<float>(hair.strandCount)));
    return material;
}

// Triangles of a sphere of `radius` around the origin, three vertices each.
std::vector<glm::vec3> sphereTriangles(float radius) {
    // Ring 0 is the pole at +y and ring 16 the pole at -y; segment 32 lands on the same angle as
    // segment 0, which closes the sphere. For example ring 8, segment 0 gives (radius, 0, 0).
    const auto at = [radius](int ring, int segment) {
        const float theta = glm::pi<float>() * static_cast<float>(ring) / SPHERE_RINGS;
        const float phi = glm::two_pi<float>() * static_cast<float>(segment) / SPHERE_SEGMENTS;
        return radius * glm::vec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
    };
    std::vector<glm::vec3> vertices;
    for (int r = 0; r < SPHERE_RINGS; ++r)
        for (int s = 0; s < SPHERE_SEGMENTS; ++s) {
            // The corners of one patch: a and d on the upper ring, b and c on the lower one. On
            // the first ring a and d meet at the pole, and on the last one b and c do, so one of
            // the patch's two triangles has no area there.
            const glm::vec3 a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
            vertices.insert(vertices.end(), {a, b, c, a, c, d});
        }
    return vertices;
}

// Turns the sphere into a level set grid, stores it in the lens and hangs a collider component on
// the head that reads that file. The sphere is centred on the origin, so it sits at the head's
// attachment point.
std::shared_ptr<Components::HairSimulationColliderComponent> addCollider(Scene& scene, SceneObject& head,
                                                                         const SceneLensHair& hair,
                                                                         const std::string& workFolder) {
    CoreSimulation::LevelsetCollider grid;
    grid.calculate(sphereTriangles(hair.headRadius), COLLIDER_RESOLUTION);
    const std::filesystem::path file = std::filesystem::path(workFolder) / COLLIDER_FILE;
    std::filesystem::create_directories(file.parent_path());
    // The grid is saved before the asset that names it is made; a failed save stops the writing,
    // as the lens would otherwise refer to a collider that is not there.
    if (!grid.save(file.string(), true))
        throw Exception("The hair collider could not be written");
    auto asset = std::make_shared<Primitives::HairSimulationColliderAsset>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(COLLIDER_FILE, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));
    auto collider = std::make_shared<Components::HairSimulationColliderComponent>(BV::uid());
    head.addComponent(collider);
    collider->setAsset(asset);
    return collider;
}

// Roots just outside the top of the sphere, from 60 to 120 degrees, each strand running
// horizontally away from the middle: under gravity they bend down onto the sphere.
void addStrands(Scene& scene, SceneObject& strands, const SceneLensHair& hair) {
    // At least one strand and three points are made, whatever the description holds; zero or
    // negative counts are raised here. Three points also keep the divisor points - 1 above zero.
    const int count = std::max(hair.strandCount, 1);
    const int points = std::max(hair.pointsPerStrand, 3);
    for (int k = 0; k < count; ++k) {
        // Four strands stand at 60, 80, 100 and 120 degrees. A single strand is a case of its own,
        // since count - 1 would be a division by zero.
        const float angle = glm::radians(count == 1 ? 60.0f : 60.0f + 60.0f * static_cast<float>(k) / (count - 1));
        const glm::vec3 root = 1.05f * hair.headRadius * glm::vec3(std::cos(angle), std::sin(angle), 0.0f);
        // Strands with a root left of the middle run to the left, the others to the right. With
        // five points and a length of 10 the points lie 0, 2.5, 5, 7.5 and 10 from the root.
        const glm::vec3 direction(root.x < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f);
        auto object = scene.addSceneObject("HairStrand" + std::to_string(k));
        object->setParent(&strands, false);
        auto spline = std::make_shared<Components::SplineComponent>(BV::uid());
        object->addComponent(spline);
        for (int j = 0; j < points; ++j)
            spline->addPoint(root +
                             direction * hair.strandLength * static_cast<float>(j) / static_cast<float>(points - 1));
    }
}

void writeShader(const std::string& workFolder, const char* name, const char* source) {
    const std::filesystem::path file = std::filesystem::path(workFolder) / name;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything refers to it. Binary mode keeps the line ends as they are in the source.
    std::ofstream(file, std::ios::binary) << source;
}

}  // namespace

// Adds the whole hair set-up to the scene. The camera only serves as the parent of the head
// object; its projection is left as the caller set it.
void addHair(Scene& scene, Components::Camera& camera, const SceneLensHair& description,
             const std::string& workFolder) {
    writeShader(workFolder, HAIR_SHADER_FILE, HAIR_SHADER);
    writeShader(workFolder, RIBBON_SHADER_FILE, RIBBON_SHADER);
    auto head = scene.addSceneObject("HairHead");
    head->setParent(camera.getOwner(), false);
    auto tracker = std::make_shared<Components::Head>(BV::uid());
    head->addComponent(tracker);
    tracker->setAttachmentPointTypeStr("CandideCenter");
    // The strands' placement joins the visual's when the hair is placed: they sit at the origin.
    auto strands = scene.addSceneObject("HairStrands");
    addStrands(scene, *strands, description);

    auto visual = std::make_shared<Components::HairVisual>();
    head->addComponent(visual);
    visual->initProperties();
    // Taken by reference, so the assignments below change the visual's own parameters; a copy
    // would lose them.
    auto& simulation = visual->simulationParams();
    simulation.headRepulsionStiff = description.headRepulsionStiff;
    simulation.stretchLimitEnable = true;
    visual->setStrandsSceneObject(strands);
    visual->addCollider(addCollider(scene, *head, description, workFolder));
    visual->strandWidth = description.strandWidth;
    visual->setStrandNeighbourSearchType(Components::HairStrandNeighbourSearchType::TriangleGrids);
    visual->setFallbackMode(description.fallbackMode);
    // Which of the two shaders draws depends on the fallback mode set above, so both materials are
    // given in every case.
    visual->setHairMaterial(hairMaterial(scene, HAIR_SHADER_FILE, description));
    visual->setFallbackHairMaterial(hairMaterial(scene, RIBBON_SHADER_FILE, description));
}

}  // namespace BV::Diorel::Infrastructure
