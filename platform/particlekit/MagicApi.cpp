// The kit's C calls over its contexts, files and emitters: one process-wide
// lock, and one selected context per thread.

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <memory>
#include <mutex>

#include "platform/particlekit/internal/KitContext.h"
#include "platform/particlekit/MagicParticles.h"

using namespace Platform::ParticleKit;

namespace {

struct OpenFile {
    HM_CONTEXT context = 0;
    ParticleFile file;
};

struct LoadedEmitter {
    HM_CONTEXT context = 0;
    std::unique_ptr<Emitter> emitter;
};

struct Registry {
    std::recursive_mutex lock;
    std::map<HM_CONTEXT, std::unique_ptr<KitContext>> contexts;
    std::map<HM_FILE, std::unique_ptr<OpenFile>> files;
    std::map<HM_EMITTER, LoadedEmitter> emitters;
    int nextHandle = 1;
    // The file name of the last atlas change handed out.
    std::string changeFile;
    std::string changePath;
    MAGIC_ERROR_CALLBACK errorCallback = nullptr;
};

Registry& registry() {
    static Registry* r = new Registry;  // lives as long as the process; never destroyed mid-call
    return *r;
}

thread_local HM_CONTEXT selected = 0;

KitContext* current(Registry& r) {
    auto it = r.contexts.find(selected);
    return it == r.contexts.end() ? nullptr : it->second.get();
}

OpenFile* fileOf(Registry& r, HM_FILE file) {
    auto it = r.files.find(file);
    return it == r.files.end() ? nullptr : it->second.get();
}

void reportError(const Registry& r, int level, const std::string& message) {
    if (r.errorCallback)
        r.errorCallback(level, message.c_str());
}

LoadedEmitter* emitterOf(Registry& r, HM_EMITTER emitter) {
    auto it = r.emitters.find(emitter);
    return it == r.emitters.end() ? nullptr : &it->second;
}

// The emitter a simulation or drawing call acts on; a handle the kit does not hold is reported
// at the fatal level.
LoadedEmitter* drivenEmitter(Registry& r, HM_EMITTER emitter, const char* call) {
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        reportError(r, MAGIC_ERROR_LEVEL_FATAL, std::string(call) + ": no emitter " + std::to_string(emitter));
    return e;
}

// Runs `change` on the emitter under the kit's lock; MAGIC_ERROR for an emitter the kit does not hold.
template <typename Change>
int onEmitter(HM_EMITTER emitter, Change change) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        return MAGIC_ERROR;
    change(*e->emitter);
    return MAGIC_SUCCESS;
}

HM_FILE open(std::vector<uint8_t> bytes, bool fromMemory) {
    Registry& r = registry();
    KitContext* context = current(r);
    if (!context)
        return MAGIC_ERROR;
    auto file = std::make_unique<OpenFile>();
    file->context = selected;
    int result = context->openFile(file->file, std::move(bytes), fromMemory);
    if (result != MAGIC_SUCCESS)
        return result;
    HM_FILE handle = r.nextHandle++;
    r.files.emplace(handle, std::move(file));
    return handle;
}

const char* findFrom(OpenFile& file, MAGIC_FIND_DATA* data) {
    const CatalogueEntry& folder = file.file.currentFolder();
    int mode = data->mode == 0 ? MAGIC_FOLDER_EMITTER : data->mode;
    if (mode < MAGIC_FOLDER || mode > MAGIC_FOLDER_EMITTER)
        return nullptr;
    while (data->next >= 0 && size_t(data->next) < folder.children.size()) {
        const CatalogueEntry& entry = folder.children[size_t(data->next++)];
        bool wanted = entry.isFolder ? (mode & MAGIC_FOLDER) : (mode & MAGIC_EMITTER);
        if (!wanted)
            continue;
        data->type = entry.isFolder ? MAGIC_FOLDER : MAGIC_EMITTER;
        data->animate = !entry.isFolder || entry.loadsAsOneEmitter ? 1 : 0;
        return entry.name.c_str();
    }
    return nullptr;
}

}  // namespace

extern "C" {

HM_CONTEXT Magic_CreateContext(void) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    HM_CONTEXT handle = r.nextHandle++;
    r.contexts.emplace(handle, std::make_unique<KitContext>());
    return handle;
}

int Magic_DestroyContext(HM_CONTEXT context) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.contexts.count(context))
        return MAGIC_ERROR;
    std::erase_if(r.files, [&](const auto& f) { return f.second->context == context; });
    std::erase_if(r.emitters, [&](const auto& e) { return e.second.context == context; });
    r.contexts.erase(context);
    if (selected == context)
        selected = 0;
    return MAGIC_SUCCESS;
}

int Magic_SelectContext(HM_CONTEXT context) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.contexts.count(context))
        return MAGIC_ERROR;
    selected = context;
    return MAGIC_SUCCESS;
}

HM_CONTEXT Magic_GetCurrentContext(void) { return selected; }

int Magic_SetAxis(int axisIndex) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    if (!context || axisIndex < 0 || axisIndex >= 48)
        return MAGIC_ERROR;
    context->axis = axisIndex;
    return MAGIC_SUCCESS;
}

int Magic_GetAxis(void) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    return context ? context->axis : MAGIC_ERROR;
}

int Magic_SetRenderStateFilter(const bool* filters, bool optimisation) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    if (!context || !filters)
        return MAGIC_ERROR;
    std::copy(filters, filters + MAGIC_RENDER_STATE_COUNT, context->renderStateFilter);
    context->optimisation = optimisation;
    return MAGIC_SUCCESS;
}

HM_FILE Magic_OpenFileInMemory(const char* buffer, size_t length) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!buffer && length)
        return MAGIC_ERROR;
    auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    return open(std::vector<uint8_t>(bytes, bytes + length), true);
}

HM_FILE Magic_OpenFile(const char* path) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!path)
        return MAGIC_ERROR;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return MAGIC_ERROR;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return open(std::move(bytes), false);
}

int Magic_CloseFile(HM_FILE file) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.files.erase(file) ? MAGIC_SUCCESS : MAGIC_ERROR;
}

int Magic_SetCurrentFolder(HM_FILE file, const char* path) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    if (!f || !path)
        return MAGIC_ERROR;
    return f->file.setCurrentFolder(path) ? MAGIC_SUCCESS : MAGIC_ERROR;
}

const char* Magic_FindFirst(HM_FILE file, MAGIC_FIND_DATA* data, int mode) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    if (!f || !data)
        return nullptr;
    *data = MAGIC_FIND_DATA{0, 0, mode, 0, file};
    return findFrom(*f, data);
}

const char* Magic_FindNext(HM_FILE file, MAGIC_FIND_DATA* data) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    if (!f || !data || data->file != file)
        return nullptr;
    return findFrom(*f, data);
}

int Magic_GetStaticAtlasCount(HM_FILE file) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    return f ? int(f->file.header().atlases.size()) : 0;
}

int Magic_GetStaticAtlas(HM_FILE file, int index, MAGIC_STATIC_ATLAS* atlas) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    if (!f || !atlas || index < 0 || size_t(index) >= f->file.header().atlases.size())
        return MAGIC_ERROR;
    const StaticAtlas& a = f->file.header().atlases[size_t(index)];
    *atlas = MAGIC_STATIC_ATLAS{a.fileName.c_str(), a.size.width, a.size.height};
    return MAGIC_SUCCESS;
}

HM_EMITTER Magic_LoadEmitter(HM_FILE file, const char* name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    KitContext* context = current(r);
    if (!f || !name || !context || f->context != selected)
        return 0;
    auto emitter = context->loadEmitter(f->file, name);
    if (!emitter)
        return 0;
    HM_EMITTER handle = r.nextHandle++;
    r.emitters.emplace(handle, LoadedEmitter{selected, std::move(emitter)});
    return handle;
}

int Magic_UnloadEmitter(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        return MAGIC_ERROR;
    r.contexts.at(e->context)->unloadEmitter(*e->emitter);
    r.emitters.erase(emitter);
    return MAGIC_SUCCESS;
}

int Magic_GetNextAtlasChange(MAGIC_CHANGE_ATLAS* change) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    AtlasChange next;
    if (!context || !change || !context->nextAtlasChange(next))
        return MAGIC_ERROR;
    r.changeFile = next.atlas.file;
    r.changePath = next.atlas.folder;
    *change = MAGIC_CHANGE_ATLAS{next.type,
                                 next.index,
                                 r.changeFile.c_str(),
                                 r.changePath.c_str(),
                                 next.atlas.size.width,
                                 next.atlas.size.height,
                                 next.atlas.identity};
    return MAGIC_SUCCESS;
}

int Magic_GetAtlasCount(void) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    return context ? context->atlasCount() : 0;
}

int Magic_GetMaterialCount(void) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    return context ? context->materialCount() : 0;
}

int Magic_GetMaterial(int index, API_MAGIC_MATERIAL* material) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    if (!context || !material || index < 0 || index >= context->materialCount())
        return MAGIC_ERROR;
    *material = context->material(index);
    return MAGIC_SUCCESS;
}

int Magic_SetRandomMode(HM_EMITTER emitter, int mode) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e || (mode != 0 && mode != 1))
        return MAGIC_ERROR;
    e->emitter->randomMode = mode;
    return MAGIC_SUCCESS;
}

int Magic_SetRandomN(HM_EMITTER emitter, int seed) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        return MAGIC_ERROR;
    e->emitter->ownRandom.seed(uint32_t(seed));
    return MAGIC_SUCCESS;
}

int Magic_SetEmitterPosition(HM_EMITTER emitter, const MAGIC_POSITION* position) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e || !position)
        return MAGIC_ERROR;
    e->emitter->position = *position;
    return MAGIC_SUCCESS;
}

int Magic_Restart(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        return MAGIC_ERROR;
    e->emitter->restart();
    return MAGIC_SUCCESS;
}

int Magic_SetEmitterPositionMode(HM_EMITTER emitter, bool local) {
    return onEmitter(emitter, [&](Emitter& e) { e.localPosition = local; });
}

int Magic_SetEmitterDirectionMode(HM_EMITTER emitter, bool local) {
    return onEmitter(emitter, [&](Emitter& e) { e.localDirection = local; });
}

int Magic_SetEmitterDirection(HM_EMITTER emitter, const MAGIC_DIRECTION* direction) {
    if (!direction)
        return MAGIC_ERROR;
    return onEmitter(emitter, [&](Emitter& e) { e.direction = *direction; });
}

int Magic_SetScale(HM_EMITTER emitter, float scale) {
    return onEmitter(emitter, [&](Emitter& e) { e.scale = scale; });
}

int Magic_SetInterrupt(HM_EMITTER emitter, bool interrupt) {
    return onEmitter(emitter, [&](Emitter& e) { e.interrupted = interrupt; });
}

bool Magic_IsInterval1(HM_EMITTER) { return false; }

int Magic_EmitterToInterval1(HM_EMITTER emitter, float, const char*) {
    return onEmitter(emitter, [](Emitter&) {});
}

int Magic_GetMaxParticlesCount(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    return e ? e->emitter->maxParticleCount() : 0;
}

int Magic_SetErrorCallback(MAGIC_ERROR_CALLBACK callback) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.errorCallback = callback;
    return MAGIC_SUCCESS;
}

int Magic_Update(HM_EMITTER emitter, double milliseconds) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = drivenEmitter(r, emitter, "Magic_Update");
    if (!e)
        return MAGIC_ERROR;
    if (!(milliseconds >= 0)) {
        reportError(r, MAGIC_ERROR_LEVEL_WARNING, "Magic_Update: refused time " + std::to_string(milliseconds));
        return MAGIC_ERROR;
    }
    e->emitter->update(milliseconds / 1000.0, r.contexts.at(e->context)->random);
    return MAGIC_SUCCESS;
}

int Magic_GetParticlesCount(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    return e ? e->emitter->particleCount() : 0;
}

int Magic_PrepareVertices(HM_EMITTER emitter, MAGIC_RENDERING_INFO* info) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = drivenEmitter(r, emitter, "Magic_PrepareVertices");
    if (!e || !info)
        return MAGIC_ERROR;
    e->emitter->prepareVertices(*r.contexts.at(e->context));
    *info = MAGIC_RENDERING_INFO{int(e->emitter->vertices.size()), int(e->emitter->indices.size()),
                                 int(e->emitter->batches.size())};
    return MAGIC_SUCCESS;
}

int Magic_GetBatch(HM_EMITTER emitter, int index, MAGIC_BATCH* batch) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e || !batch || index < 0 || size_t(index) >= e->emitter->batches.size())
        return MAGIC_ERROR;
    *batch = e->emitter->batches[size_t(index)];
    return MAGIC_SUCCESS;
}

const MAGIC_VERTEX* Magic_GetVertices(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    return e ? e->emitter->vertices.data() : nullptr;
}

const uint32_t* Magic_GetIndices(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    return e ? e->emitter->indices.data() : nullptr;
}

}  // extern "C"
