// The kit's C calls over its contexts, files and emitters: one process-wide
// lock, and one selected context per thread.

#include <algorithm>
#include <cstring>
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
    // The context selected when the file was opened; Magic_LoadEmitter compares it with the
    // selected one, and Magic_DestroyContext uses it to find the files to drop.
    HM_CONTEXT context = 0;
    ParticleFile file;
};

// Where the last preparation's arrays go.
struct ArrayTarget {
    // Borrowed from the caller: the kit neither copies nor frees it, so it must stay writable
    // until Magic_FillRenderArrays has run.
    unsigned char* buffer = nullptr;
    int offset = 0;
    int stride = 0;
};

// The context handle is kept beside the emitter because later calls work with the emitter's own
// context, whichever one the calling thread has selected by then.
struct LoadedEmitter {
    HM_CONTEXT context = 0;
    std::unique_ptr<Emitter> emitter;
    // Indexed by MAGIC_VERTEX_ARRAY (0) and MAGIC_INDEX_ARRAY (1).
    ArrayTarget targets[2];
};

struct Registry {
    // Guards every map and field below. The helpers in this namespace, apart from onEmitter, do
    // not take it themselves: their callers must already hold it.
    std::recursive_mutex lock;
    std::map<HM_CONTEXT, std::unique_ptr<KitContext>> contexts;
    std::map<HM_FILE, std::unique_ptr<OpenFile>> files;
    std::map<HM_EMITTER, LoadedEmitter> emitters;
    // Contexts, files and emitters draw from this one counter, which only goes up. A number
    // therefore names one object of one kind: if a context gets 1 and a file 2, passing 2 as an
    // emitter finds nothing. Starting at 1 keeps 0 free for "none".
    int nextHandle = 1;
    // The file name of the last atlas change handed out.
    std::string changeFile;
    // The folder of that same change. Both strings are held here because the caller receives bare
    // pointers to them, which must outlive the local AtlasChange of Magic_GetNextAtlasChange; the
    // next change handed out, on whichever thread, overwrites them.
    std::string changePath;
    MAGIC_ERROR_CALLBACK errorCallback = nullptr;
};

Registry& registry() {
    static Registry* r = new Registry;  // lives as long as the process; never destroyed mid-call
    return *r;
}

// Just a number, not a pointer, so it may outlast its context. It is looked up afresh through
// current() on use.
thread_local HM_CONTEXT selected = 0;

// Null when this thread has selected nothing, or when its selected context has since been
// destroyed.
KitContext* current(Registry& r) {
    auto it = r.contexts.find(selected);
    return it == r.contexts.end() ? nullptr : it->second.get();
}

OpenFile* fileOf(Registry& r, HM_FILE file) {
    auto it = r.files.find(file);
    return it == r.files.end() ? nullptr : it->second.get();
}

// The message pointer is good only during the callback, since callers pass temporary strings; a
// callback that wants the text later has to copy it.
void reportError(const Registry& r, int level, const std::string& message) {
    if (r.errorCallback)
        r.errorCallback(level, message.c_str());
}

// The pointer leads into the map's own node, so it survives other emitters being added or removed,
// but not the erasure of this one.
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
    // The lock is held while `change` runs, so the callable may capture its caller's locals by
    // reference: it has finished before this returns.
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        return MAGIC_ERROR;
    change(*e->emitter);
    return MAGIC_SUCCESS;
}

// One int carries both outcomes: a positive value is the new file's handle, a negative one a
// result code. The caller must hold the lock and have a context selected.
HM_FILE open(std::vector<uint8_t> bytes, bool fromMemory) {
    Registry& r = registry();
    KitContext* context = current(r);
    if (!context)
        return MAGIC_ERROR;
    auto file = std::make_unique<OpenFile>();
    file->context = selected;
    int result = context->openFile(file->file, std::move(bytes), fromMemory);
    // The code from openFile is passed on unchanged so that callers can tell its failures apart.
    // The half-read file is freed here and no handle is used up.
    if (result != MAGIC_SUCCESS)
        return result;
    HM_FILE handle = r.nextHandle++;
    r.files.emplace(handle, std::move(file));
    return handle;
}

const char* findFrom(OpenFile& file, MAGIC_FIND_DATA* data) {
    const CatalogueEntry& folder = file.file.currentFolder();
    // The mode is a pair of bits, folders 1 and emitters 2, and 0 is taken as both (3). Anything
    // else, such as 4, lists nothing.
    int mode = data->mode == 0 ? MAGIC_FOLDER_EMITTER : data->mode;
    if (mode < MAGIC_FOLDER || mode > MAGIC_FOLDER_EMITTER)
        return nullptr;
    // The position lives in the caller's data, not in the file, so several listings can run side
    // by side. It counts children of whichever folder is current at the call, skipped entries
    // included: with a folder, then an emitter, and mode MAGIC_EMITTER, the first call passes over
    // child 0, returns child 1 and leaves `next` at 2.
    while (data->next >= 0 && size_t(data->next) < folder.children.size()) {
        const CatalogueEntry& entry = folder.children[size_t(data->next++)];
        bool wanted = entry.isFolder ? (mode & MAGIC_FOLDER) : (mode & MAGIC_EMITTER);
        if (!wanted)
            continue;
        data->type = entry.isFolder ? MAGIC_FOLDER : MAGIC_EMITTER;
        // An emitter can be loaded as one emitter in any case; a folder only when its entry says
        // so.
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

// Takes the context's files and emitters with it, so handles to them stop working and the names
// got from those files must no longer be used.
int Magic_DestroyContext(HM_CONTEXT context) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.contexts.count(context))
        return MAGIC_ERROR;
    // Files and emitters go before their context. This keeps the rule that each held emitter's
    // context exists, on which the contexts.at calls in Magic_UnloadEmitter, Magic_Update and
    // Magic_PrepareRenderArrays depend.
    std::erase_if(r.files, [&](const auto& f) { return f.second->context == context; });
    std::erase_if(r.emitters, [&](const auto& e) { return e.second.context == context; });
    r.contexts.erase(context);
    // Only the calling thread's selection can be reset here. Another thread that had this context
    // selected keeps the old number, and current() gives it null until it selects again.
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

// Needs no lock, since it reads only the calling thread's own variable.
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
    // Reads MAGIC_RENDER_STATE_COUNT (17) values, so the caller's array must hold at least that
    // many.
    std::copy(filters, filters + MAGIC_RENDER_STATE_COUNT, context->renderStateFilter);
    context->optimisation = optimisation;
    return MAGIC_SUCCESS;
}

HM_FILE Magic_OpenFileInMemory(const char* buffer, size_t length) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // A null buffer is accepted with length 0 and then opened as empty data.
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
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function instead of a vector. The whole file is read while the lock is held, so other
    // threads' kit calls wait for the disk.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return open(std::move(bytes), false);
}

int Magic_CloseFile(HM_FILE file) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Destroys the ParticleFile, and with it the strings behind the names that Magic_FindFirst,
    // Magic_FindNext and Magic_GetStaticAtlas returned.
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
    // Refuses to carry on a listing that Magic_FindFirst began on another file, whose position
    // would mean nothing here.
    if (!f || !data || data->file != file)
        return nullptr;
    return findFrom(*f, data);
}

int Magic_GetStaticAtlasCount(HM_FILE file) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    // An unknown handle also gives 0, the same as a file without static atlases.
    return f ? int(f->file.header().atlases.size()) : 0;
}

int Magic_GetStaticAtlas(HM_FILE file, int index, MAGIC_STATIC_ATLAS* atlas) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    if (!f || !atlas || index < 0 || size_t(index) >= f->file.header().atlases.size())
        return MAGIC_ERROR;
    // The name is handed out as a pointer into the file's header, not as a copy, so it is good
    // only while the file stays open.
    const StaticAtlas& a = f->file.header().atlases[size_t(index)];
    *atlas = MAGIC_STATIC_ATLAS{a.fileName.c_str(), a.size.width, a.size.height};
    return MAGIC_SUCCESS;
}

HM_EMITTER Magic_LoadEmitter(HM_FILE file, const char* name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    OpenFile* f = fileOf(r, file);
    KitContext* context = current(r);
    // The file must have been opened under the context now selected: one opened under context 1
    // gives 0 while context 2 is selected. Failure here is 0, not MAGIC_ERROR, so callers test for
    // "none".
    if (!f || !name || !context || f->context != selected)
        return 0;
    auto emitter = context->loadEmitter(f->file, name);
    if (!emitter)
        return 0;
    HM_EMITTER handle = r.nextHandle++;
    r.emitters.emplace(handle, LoadedEmitter{selected, std::move(emitter), {}});
    return handle;
}

int Magic_UnloadEmitter(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    if (!e)
        return MAGIC_ERROR;
    // The context has to see the emitter while it still exists, so this comes before the erase
    // that destroys it. It is the context the emitter was loaded into, which need not be the
    // selected one.
    r.contexts.at(e->context)->unloadEmitter(*e->emitter);
    r.emitters.erase(emitter);
    return MAGIC_SUCCESS;
}

int Magic_GetNextAtlasChange(MAGIC_CHANGE_ATLAS* change) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    AtlasChange next;
    // The order of the tests matters: the context is asked for a change only once there is
    // somewhere to put it, so a call with a null argument takes none.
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
    // A negative seed wraps to the unsigned range: -1 becomes 4294967295. The seed goes to the
    // emitter's own sequence whatever its random mode is.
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
    // Changes nothing, but the handle is still checked: MAGIC_SUCCESS for a held emitter,
    // MAGIC_ERROR otherwise. The speed factor and file are ignored.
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
    // Written as a negated comparison so that NaN is refused along with negative times;
    // `milliseconds < 0` would let NaN through to the simulation. Zero is accepted.
    if (!(milliseconds >= 0)) {
        reportError(r, MAGIC_ERROR_LEVEL_WARNING, "Magic_Update: refused time " + std::to_string(milliseconds));
        return MAGIC_ERROR;
    }
    // The simulation counts in seconds, so 16 ms goes in as 0.016. The random source is that of
    // the emitter's own context, not of the selected one.
    e->emitter->update(milliseconds / 1000.0, r.contexts.at(e->context)->random);
    // An interrupted emitter whose particles have all gone has ended: callers stop it.
    const bool ended = e->emitter->interrupted && e->emitter->particleCount() == 0;
    // The end of an emitter shares its code with a refusal, but nothing is sent to the error
    // callback. Magic_InInterval applies the same test and tells the two apart.
    return ended ? MAGIC_ERROR : MAGIC_SUCCESS;
}

int Magic_GetParticlesCount(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    return e ? e->emitter->particleCount() : 0;
}

bool Magic_InInterval(HM_EMITTER emitter) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = emitterOf(r, emitter);
    return e && !(e->emitter->interrupted && e->emitter->particleCount() == 0);
}

int Magic_SetCamera(const MAGIC_CAMERA* camera) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    if (!context || !camera)
        return MAGIC_ERROR;
    // The mode is checked before anything is stored, so a refused camera leaves the previous one
    // in force.
    if (camera->mode != MAGIC_CAMERA_ORTHO && camera->mode != MAGIC_CAMERA_PERSPECTIVE) {
        reportError(r, MAGIC_ERROR_LEVEL_WARNING, "Magic_SetCamera: unknown mode " + std::to_string(camera->mode));
        return MAGIC_ERROR;
    }
    context->camera = *camera;
    return MAGIC_SUCCESS;
}

int Magic_GetCamera(MAGIC_CAMERA* camera) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    KitContext* context = current(r);
    if (!context || !camera)
        return MAGIC_ERROR;
    *camera = context->camera;
    return MAGIC_SUCCESS;
}

namespace {

// Bytes per vertex: 12 for the position, 4 more with colour, 8 per texture pair. Colour and two
// textures give 12 + 4 + 16 = 32. Magic_FillRenderArrays writes the same fields in the same order,
// so the two must change together.
int vertexSize(const MAGIC_RENDERING_START& start) {
    return int(3 * sizeof(float)) + ((start.format & MAGIC_VERTEX_FORMAT_COLOR) ? int(sizeof(uint32_t)) : 0) +
           start.textures * int(2 * sizeof(float));
}

// The preparation's emitter, still as the preparation left it.
LoadedEmitter* preparedEmitter(Registry& r, const MAGIC_RENDERING_START* start, const char* call) {
    if (!start)
        return nullptr;
    // An unknown emitter is reported to the callback. An emitter whose vertex count no longer
    // equals the one in `start` gives null without a message, and the caller has to prepare again.
    LoadedEmitter* e = drivenEmitter(r, start->emitter, call);
    if (e && size_t(start->vertices) != e->emitter->vertices.size())
        return nullptr;
    return e;
}

}  // namespace

int Magic_PrepareRenderArrays(HM_EMITTER emitter, MAGIC_RENDERING_START* start, int streams, int version,
                              bool index32) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = drivenEmitter(r, emitter, "Magic_PrepareRenderArrays");
    if (!e || !start)
        return MAGIC_ERROR;
    if (streams != 0 || version != 1 || index32) {
        reportError(r, MAGIC_ERROR_LEVEL_WARNING,
                    "Magic_PrepareRenderArrays: only one stream of layout 1 with 16-bit indices");
        return MAGIC_ERROR;
    }
    // The camera, materials and other settings come from the context the emitter was loaded into,
    // so drawing does not depend on the calling thread's selection.
    const KitContext& context = *r.contexts.at(e->context);
    Emitter& kit = *e->emitter;
    kit.prepareVertices(context);
    // 16-bit indices reach 65536 vertices; more particles than that are not drawn.
    if (kit.vertices.size() > 0x10000) {
        reportError(r, MAGIC_ERROR_LEVEL_WARNING, "Magic_PrepareRenderArrays: too many vertices for 16-bit indices");
        // All three lists are emptied together so that no batch points at missing indices. The
        // call still succeeds, describing a preparation with nothing to draw. Exactly 65536
        // vertices pass, as their highest index is 65535.
        kit.vertices.clear();
        kit.indices.clear();
        kit.batches.clear();
    }
    *start = MAGIC_RENDERING_START{};
    start->emitter = emitter;
    for (const MAGIC_BATCH& batch : kit.batches) {
        if (batch.material < 0 || batch.material >= context.materialCount())
            continue;
        const API_MAGIC_MATERIAL& material = context.material(batch.material);
        // All batches share one vertex layout, so it has to cover the most demanding of them. If
        // one batch needs colour with one texture pair and another no colour with three, every
        // vertex gets colour and three pairs.
        start->format |= material.format & MAGIC_VERTEX_FORMAT_COLOR;
        // The clamp keeps the count within the MAGIC_MAX_STAGES pairs a MAGIC_VERTEX holds, since
        // Magic_FillRenderArrays copies that many from it.
        start->textures = std::max(start->textures, std::clamp(material.texture_coordinates, 0, MAGIC_MAX_STAGES));
    }
    start->vertices = int(kit.vertices.size());
    start->indexes = int(kit.indices.size());
    start->arrays = 2;
    // Forgets the buffers of the previous preparation, which may be gone or too small by now.
    // Magic_SetRenderArrayData must therefore be called after each preparation, not once for all.
    e->targets[0] = e->targets[1] = ArrayTarget{};
    return MAGIC_SUCCESS;
}

int Magic_GetRenderArrayData(MAGIC_RENDERING_START* start, int array, MAGIC_ARRAY_INFO* info) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = preparedEmitter(r, start, "Magic_GetRenderArrayData");
    if (!e || !info || (array != MAGIC_VERTEX_ARRAY && array != MAGIC_INDEX_ARRAY))
        return MAGIC_ERROR;
    const bool vertices = array == MAGIC_VERTEX_ARRAY;
    info->type = array;
    info->length = vertices ? start->vertices : start->indexes;
    info->bytes_per_one = vertices ? vertexSize(*start) : int(sizeof(uint16_t));
    info->locked_start = 0;
    // The range to fill is the whole array, as both arrays are rewritten in full each time.
    info->locked_length = info->length;
    return MAGIC_SUCCESS;
}

int Magic_SetRenderArrayData(MAGIC_RENDERING_START* start, int array, void* buffer, int offset, int stride) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = preparedEmitter(r, start, "Magic_SetRenderArrayData");
    if (!e || (array != MAGIC_VERTEX_ARRAY && array != MAGIC_INDEX_ARRAY) || offset < 0)
        return MAGIC_ERROR;
    const int size = array == MAGIC_VERTEX_ARRAY ? vertexSize(*start) : int(sizeof(uint16_t));
    // A stride below the element size would make neighbouring elements overlap. A larger one is
    // fine and leaves the bytes between them untouched.
    if (stride < size)
        return MAGIC_ERROR;
    // Only remembered here; nothing is written until Magic_FillRenderArrays. A null buffer is
    // accepted and clears the target.
    e->targets[array] = ArrayTarget{static_cast<unsigned char*>(buffer), offset, stride};
    return MAGIC_SUCCESS;
}

int Magic_FillRenderArrays(MAGIC_RENDERING_START* start) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = preparedEmitter(r, start, "Magic_FillRenderArrays");
    if (!e)
        return MAGIC_ERROR;
    const ArrayTarget& vertexTarget = e->targets[MAGIC_VERTEX_ARRAY];
    const ArrayTarget& indexTarget = e->targets[MAGIC_INDEX_ARRAY];
    const Emitter& kit = *e->emitter;
    // A missing buffer matters only for an array that has elements, so an empty preparation
    // succeeds without buffers.
    if ((!vertexTarget.buffer && !kit.vertices.empty()) || (!indexTarget.buffer && !kit.indices.empty()))
        return MAGIC_ERROR;
    const bool colour = start->format & MAGIC_VERTEX_FORMAT_COLOR;
    for (size_t i = 0; i < kit.vertices.size(); ++i) {
        const MAGIC_VERTEX& v = kit.vertices[i];
        // Offset and stride are in bytes: with offset 64 and stride 32, vertex 2 starts at byte
        // 128. The fields are copied with memcpy, so the buffer needs no particular alignment.
        unsigned char* out = vertexTarget.buffer + vertexTarget.offset + i * size_t(vertexTarget.stride);
        const float position[3] = {v.x, v.y, v.z};
        std::memcpy(out, position, sizeof(position));
        out += sizeof(position);
        if (colour) {
            std::memcpy(out, &v.color, sizeof(v.color));
            out += sizeof(v.color);
        }
        // Copies as many pairs as the shared layout has, even for a vertex whose own batch uses
        // fewer.
        std::memcpy(out, v.uv, size_t(start->textures) * sizeof(v.uv[0]));
    }
    for (size_t i = 0; i < kit.indices.size(); ++i) {
        // The narrowing relies on Magic_PrepareRenderArrays having emptied any preparation above
        // 65536 vertices.
        const auto index = static_cast<uint16_t>(kit.indices[i]);
        std::memcpy(indexTarget.buffer + indexTarget.offset + i * size_t(indexTarget.stride), &index, sizeof(index));
    }
    return MAGIC_SUCCESS;
}

int Magic_GetVertices(MAGIC_RENDERING_START* start, MAGIC_RENDER_VERTICES* vertices) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = preparedEmitter(r, start, "Magic_GetVertices");
    if (!e || !vertices || start->next_batch < 0 || size_t(start->next_batch) >= e->emitter->batches.size())
        return MAGIC_ERROR;
    // The cursor lives in the caller's `start` and moves past the batch as it is read, so
    // afterwards the current batch is next_batch - 1, which is where Magic_GetNextRenderState
    // looks.
    const MAGIC_BATCH& batch = e->emitter->batches[size_t(start->next_batch++)];
    *vertices = MAGIC_RENDER_VERTICES{batch.first_index, batch.index_count, batch.material};
    // Starts the new batch's states at stage 0; otherwise they would go on from where the previous
    // batch stopped.
    start->next_state = 0;
    return MAGIC_SUCCESS;
}

int Magic_GetNextRenderState(MAGIC_RENDERING_START* start, MAGIC_RENDER_STATE* state) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    LoadedEmitter* e = preparedEmitter(r, start, "Magic_GetNextRenderState");
    // next_batch is 0 until Magic_GetVertices has been called, so there is no current batch yet. A
    // value equal to the batch count is valid: it means the last batch is current.
    if (!e || !state || start->next_batch <= 0 || size_t(start->next_batch) > e->emitter->batches.size())
        return MAGIC_ERROR;
    // The batch's bound stages in stage order, one texture state each.
    const MAGIC_BATCH& batch = e->emitter->batches[size_t(start->next_batch - 1)];
    // Stages without an atlas are passed over. Atlases 5, -1, 7 and then -1 throughout give stage
    // 0 with atlas 5, stage 2 with atlas 7, then MAGIC_ERROR, which is the normal end of the list
    // and is not reported to the callback.
    while (start->next_state >= 0 && start->next_state < MAGIC_MAX_STAGES) {
        const int stage = start->next_state++;
        if (batch.atlases[stage] >= 0) {
            *state = MAGIC_RENDER_STATE{MAGIC_RENDER_STATE_TEXTURE, stage, batch.atlases[stage]};
            return MAGIC_SUCCESS;
        }
    }
    return MAGIC_ERROR;
}

}  // extern "C"
