// Writes the GLB fuzzer's seeds: the skinned, animated strip and a morphed triangle, made
// by the tests' glTF writer (target gltf_make_seeds, run by hand into fuzz/corpus).

#include "Src/Common/Base/ProgramStartUp.h"

#include <string>

#include "Src/Infrastructure/glTF/tests/support/SkinnedModel.h"

using namespace BV::Infrastructure::glTF::Testing;

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    const std::string folder = argc > 1 ? argv[1] : ".";
    GltfBuilder strip;
    addSkinnedModel(strip, {3, true});
    strip.writeGlb(folder + "/skinned.glb");

    GltfBuilder morph;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = morph.addVec3(triangleCorners());
    p.targets.push_back({{"POSITION", morph.addVec3({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})}});
    p.indices =
        morph.addData(std::vector<uint8_t>{0, 1, 2}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 1);
    morph.addScene({morph.addNode("n", morph.addMesh(p))});
    morph.writeGlb(folder + "/morph.glb");
    return 0;
}
