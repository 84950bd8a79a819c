// Opens arbitrary bytes as a particle file, lists every folder and loads and
// runs every emitter it finds.
#include <string>
#include <vector>

#include "platform/particlekit/MagicParticles.h"

namespace {

// Folders named ".." or "a/b" lead elsewhere: a budget of visits keeps the walk finite.
void visit(HM_FILE file, const std::string& folder, int depth, int& budget) {
    // The budget is shared by the whole walk: each folder entered within the depth limit costs
    // one, and so does each entry about to be loaded.
    if (depth > 8 || --budget < 0 || Magic_SetCurrentFolder(file, folder.c_str()) != MAGIC_SUCCESS)
        return;
    // The listing is copied first, because a nested visit starts a find of its own on the same
    // file.
    std::vector<std::pair<std::string, MAGIC_FIND_DATA>> entries;
    MAGIC_FIND_DATA data;
    for (const char* name = Magic_FindFirst(file, &data, MAGIC_FOLDER_EMITTER); name;
         name = Magic_FindNext(file, &data))
        entries.emplace_back(name, data);
    for (const auto& [name, entry] : entries) {
        // Full paths keep working after a nested visit has changed the current folder: "//" and
        // "a" give "//a", then "b" below it gives "//a/b".
        std::string path = folder + (folder == "//" ? "" : "/") + name;
        if (entry.type == MAGIC_FOLDER)
            visit(file, path, depth + 1, budget);
        // A folder can be walked above and still be loaded here, when it loads as one emitter.
        if (!entry.animate || --budget < 0)
            continue;
        HM_EMITTER emitter = Magic_LoadEmitter(file, path.c_str());
        if (!emitter)
            continue;
        Magic_Update(emitter, 100);
        MAGIC_RENDERING_START start{};
        if (Magic_PrepareRenderArrays(emitter, &start, 0, 1, false) == MAGIC_SUCCESS) {
            MAGIC_ARRAY_INFO vertices{}, indices{};
            Magic_GetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, &vertices);
            Magic_GetRenderArrayData(&start, MAGIC_INDEX_ARRAY, &indices);
            // The extra byte gives an empty array a real buffer too.
            std::vector<unsigned char> vertexBytes(size_t(vertices.length) * size_t(vertices.bytes_per_one) + 1);
            std::vector<unsigned char> indexBytes(size_t(indices.length) * size_t(indices.bytes_per_one) + 1);
            Magic_SetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, vertexBytes.data(), 0, vertices.bytes_per_one);
            Magic_SetRenderArrayData(&start, MAGIC_INDEX_ARRAY, indexBytes.data(), 0, indices.bytes_per_one);
            Magic_FillRenderArrays(&start);
            MAGIC_RENDER_VERTICES batch{};
            MAGIC_RENDER_STATE state{};
            // The states are drained batch by batch, as they belong to the batch fetched last.
            while (Magic_GetVertices(&start, &batch) == MAGIC_SUCCESS)
                while (Magic_GetNextRenderState(&start, &state) == MAGIC_SUCCESS) {
                }
        }
        Magic_UnloadEmitter(emitter);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new context for each input keeps files, materials and atlases from carrying over to the
    // next.
    HM_CONTEXT context = Magic_CreateContext();
    Magic_SelectContext(context);
    HM_FILE file = Magic_OpenFileInMemory(reinterpret_cast<const char*>(data), size);
    if (file > 0) {
        int budget = 64;
        visit(file, "//", 0, budget);
        // Loading and unloading above queued atlas changes, which are read out before the file
        // closes.
        MAGIC_CHANGE_ATLAS change;
        while (Magic_GetNextAtlasChange(&change) == MAGIC_SUCCESS) {
        }
        Magic_CloseFile(file);
    }
    Magic_DestroyContext(context);
    return 0;
}
