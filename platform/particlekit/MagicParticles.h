#pragma once
// The particle-effects kit: contexts, particle effect files read from disk or
// memory, their folders and emitters, static atlases and the atlas changes
// that loading and unloading emitters cause, materials, random modes, the
// emitters' simulation and their vertex batches.
//
// Every call takes one process-wide lock. Each thread has its own selected
// context; calls that act on "the context" act on the selected one. Handles
// (contexts, files, emitters) are positive; 0 is "none". Result codes:
// MAGIC_SUCCESS (-1), MAGIC_ERROR (-2), MAGIC_UNKNOWN (-3).

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int HM_CONTEXT;
typedef int HM_FILE;
typedef int HM_EMITTER;

#define MAGIC_SUCCESS -1
#define MAGIC_ERROR -2
#define MAGIC_UNKNOWN -3

// Listing modes of Magic_FindFirst.
#define MAGIC_FOLDER 1
#define MAGIC_EMITTER 2
#define MAGIC_FOLDER_EMITTER 3

#define MAGIC_CHANGE_ATLAS_CREATE 0
#define MAGIC_CHANGE_ATLAS_DELETE 1

// Levels of the messages handed to the error callback.
#define MAGIC_ERROR_LEVEL_INFO 1
#define MAGIC_ERROR_LEVEL_WARNING 2
#define MAGIC_ERROR_LEVEL_FATAL 3

#define MAGIC_MAX_STAGES 8
#define MAGIC_RENDER_STATE_COUNT 17

// One entry of a folder listing; the entry's name is the listing call's result.
typedef struct MAGIC_FIND_DATA {
    int type;     // MAGIC_FOLDER or MAGIC_EMITTER
    int animate;  // nonzero when the entry can be loaded as one emitter
    // The listing's position; kept by the kit between Magic_FindFirst and Magic_FindNext.
    int mode;
    int next;
    HM_FILE file;
} MAGIC_FIND_DATA;

typedef struct MAGIC_STATIC_ATLAS {
    const char* file;  // the atlas image's file name, in the folder of the particle file
    int width;
    int height;
} MAGIC_STATIC_ATLAS;

typedef struct MAGIC_CHANGE_ATLAS {
    int type;  // MAGIC_CHANGE_ATLAS_CREATE or MAGIC_CHANGE_ATLAS_DELETE
    int index;
    const char* file;  // valid until the next atlas-change call
    const char* path;  // the atlas folder the particle file names
    int width;
    int height;
    unsigned int identity;  // the file identity the atlas belongs to
} MAGIC_CHANGE_ATLAS;

typedef struct MAGIC_TEXTURE_STATES {
    int address_u;
    int address_v;
    int operation_rgb;
    int argument_rgb1;
    int argument_rgb2;
    int operation_alpha;
    int argument_alpha1;
    int argument_alpha2;
} MAGIC_TEXTURE_STATES;

typedef struct API_MAGIC_MATERIAL {
    int blending;  // 0 normal, 1 additive
    int textures;  // number of texture stages
    MAGIC_TEXTURE_STATES states[MAGIC_MAX_STAGES];
    int flags;   // bit 0 alpha test, bit 1 depth test, bit 2 depth write
    int format;  // bit 0: vertices carry a colour
    int texture_coordinates;
} API_MAGIC_MATERIAL;

typedef struct MAGIC_POSITION {
    float x;
    float y;
    float z;
} MAGIC_POSITION;

// An emitter's orientation as a quaternion.
typedef struct MAGIC_DIRECTION {
    float x;
    float y;
    float z;
    float w;
} MAGIC_DIRECTION;

// One particle corner: position, colour (RGBA, red in the low byte) and one texture
// coordinate pair per stage of its batch's material.
typedef struct MAGIC_VERTEX {
    float x;
    float y;
    float z;
    uint32_t color;
    float uv[MAGIC_MAX_STAGES][2];
} MAGIC_VERTEX;

// A run of indices drawn with one kit material and one atlas per texture stage.
typedef struct MAGIC_BATCH {
    int material;
    int first_index;
    int index_count;
    int atlases[MAGIC_MAX_STAGES];  // atlas index per stage, -1 for none
} MAGIC_BATCH;

// Camera modes of Magic_SetCamera.
#define MAGIC_CAMERA_PERSPECTIVE 0
#define MAGIC_CAMERA_ORTHO 2
typedef struct MAGIC_CAMERA {
    int mode;
    MAGIC_POSITION pos;
    MAGIC_POSITION dir;  // towards the viewer
} MAGIC_CAMERA;

// Vertex format flags of a render-array preparation.
#define MAGIC_VERTEX_FORMAT_COLOR 1
// The arrays of a preparation.
#define MAGIC_VERTEX_ARRAY 0
#define MAGIC_INDEX_ARRAY 1
// Render-state kinds.
#define MAGIC_RENDER_STATE_BLENDING 0
#define MAGIC_RENDER_STATE_TEXTURE_COUNT 1
#define MAGIC_RENDER_STATE_TEXTURE 2

// One preparation of an emitter's draw: its vertex format (each vertex is three position
// floats, then a colour (RGBA, red in the low byte) with MAGIC_VERTEX_FORMAT_COLOR, then
// `textures` pairs of texture coordinates), its counts (no vertices: nothing to draw) and
// the kit's place in its batches and render states.
typedef struct MAGIC_RENDERING_START {
    HM_EMITTER emitter;
    int format;
    int textures;
    int vertices;
    int indexes;
    int arrays;
    int next_batch;
    int next_state;
} MAGIC_RENDERING_START;

// An array of a preparation: its element count and size, and the range the kit fills.
typedef struct MAGIC_ARRAY_INFO {
    int type;
    int length;
    int bytes_per_one;
    int locked_start;
    int locked_length;
} MAGIC_ARRAY_INFO;

// A run of 16-bit indices drawn with one kit material.
typedef struct MAGIC_RENDER_VERTICES {
    int starting_index;
    int indexes_count;
    int material;
} MAGIC_RENDER_VERTICES;

// One state of the current batch: for MAGIC_RENDER_STATE_TEXTURE the atlas `index` bound
// at texture stage `value`.
typedef struct MAGIC_RENDER_STATE {
    int state;
    int value;
    int index;
} MAGIC_RENDER_STATE;

// Called with the kit's lock held, on the calling thread, before the call returns: it must
// not throw or call the kit.
typedef void (*MAGIC_ERROR_CALLBACK)(int level, const char* message);
// Null: errors are only returned.
int Magic_SetErrorCallback(MAGIC_ERROR_CALLBACK callback);

HM_CONTEXT Magic_CreateContext(void);
int Magic_DestroyContext(HM_CONTEXT context);
int Magic_SelectContext(HM_CONTEXT context);
HM_CONTEXT Magic_GetCurrentContext(void);

// One of 48 axis modes; 18 keeps X and Y and negates Z.
enum { CorrectAxis_pXpYnZ = 18 };
int Magic_SetAxis(int axisIndex);
int Magic_GetAxis(void);
int Magic_SetRenderStateFilter(const bool* filters, bool optimisation);

// Opening returns a file handle, or MAGIC_ERROR (no version text) or MAGIC_UNKNOWN (a
// version the kit does not read, no catalogue, or data it cannot read). The kit never
// reads past `length` bytes of `buffer`, and keeps its own copy of them.
HM_FILE Magic_OpenFileInMemory(const char* buffer, size_t length);
HM_FILE Magic_OpenFile(const char* path);
int Magic_CloseFile(HM_FILE file);

int Magic_SetCurrentFolder(HM_FILE file, const char* path);
// Entries of the current folder in catalogue order; null when none is left. The name
// stays valid while the file is open.
const char* Magic_FindFirst(HM_FILE file, MAGIC_FIND_DATA* data, int mode);
const char* Magic_FindNext(HM_FILE file, MAGIC_FIND_DATA* data);

int Magic_GetStaticAtlasCount(HM_FILE file);
int Magic_GetStaticAtlas(HM_FILE file, int index, MAGIC_STATIC_ATLAS* atlas);

// Loads an emitter (or a folder as one emitter) by name or path into the selected
// context; 0 when there is none such or its records cannot be read.
HM_EMITTER Magic_LoadEmitter(HM_FILE file, const char* name);
int Magic_UnloadEmitter(HM_EMITTER emitter);
// MAGIC_SUCCESS with the next change, MAGIC_ERROR when none is left.
int Magic_GetNextAtlasChange(MAGIC_CHANGE_ATLAS* change);
int Magic_GetAtlasCount(void);

int Magic_GetMaterialCount(void);
int Magic_GetMaterial(int index, API_MAGIC_MATERIAL* material);

// Mode 0: the emitter's own sequence, seeded by Magic_SetRandomN; mode 1: the context's.
int Magic_SetRandomMode(HM_EMITTER emitter, int mode);
int Magic_SetRandomN(HM_EMITTER emitter, int seed);

int Magic_SetEmitterPosition(HM_EMITTER emitter, const MAGIC_POSITION* position);
int Magic_Restart(HM_EMITTER emitter);
// Whether the emitter's position and direction are in its own space (true) or the world's.
int Magic_SetEmitterPositionMode(HM_EMITTER emitter, bool local);
int Magic_SetEmitterDirectionMode(HM_EMITTER emitter, bool local);
int Magic_SetEmitterDirection(HM_EMITTER emitter, const MAGIC_DIRECTION* direction);
int Magic_SetScale(HM_EMITTER emitter, float scale);
// An interrupted emitter makes no new particles; those alive live on.
int Magic_SetInterrupt(HM_EMITTER emitter, bool interrupt);
// The emitters of these files start at once: none has a start interval to run forward to.
bool Magic_IsInterval1(HM_EMITTER emitter);
int Magic_EmitterToInterval1(HM_EMITTER emitter, float speedFactor, const char* file);
// The most particles the emitter can hold at once.
int Magic_GetMaxParticlesCount(HM_EMITTER emitter);
// Advances the emitter's simulation by `milliseconds` (negative is refused): MAGIC_SUCCESS
// while it goes on, MAGIC_ERROR when refused or once it has ended (see Magic_InInterval).
int Magic_Update(HM_EMITTER emitter, double milliseconds);
int Magic_GetParticlesCount(HM_EMITTER emitter);
// Whether the emitter is within its interval: loaded and not finished (an interrupted
// emitter whose particles have all gone is done).
bool Magic_InInterval(HM_EMITTER emitter);
// The camera the selected context's particles are drawn for; MAGIC_ERROR for another mode.
int Magic_SetCamera(const MAGIC_CAMERA* camera);
int Magic_GetCamera(MAGIC_CAMERA* camera);
// Builds the emitter's batches for its current state and describes its arrays: one
// interleaved vertex stream (`streams` 0), layout version 1, 16-bit indices (`index32`
// false); the kit refuses anything else. The arrays stay valid until the emitter is next
// updated, prepared or unloaded.
int Magic_PrepareRenderArrays(HM_EMITTER emitter, MAGIC_RENDERING_START* start, int streams, int version, bool index32);
int Magic_GetRenderArrayData(MAGIC_RENDERING_START* start, int array, MAGIC_ARRAY_INFO* info);
// Where Magic_FillRenderArrays writes the array: `buffer` holds its length elements from
// `offset` on, `stride` bytes apart (the element size or more).
int Magic_SetRenderArrayData(MAGIC_RENDERING_START* start, int array, void* buffer, int offset, int stride);
// Writes both arrays; MAGIC_ERROR when either has no buffer.
int Magic_FillRenderArrays(MAGIC_RENDERING_START* start);
// The next batch of the preparation: MAGIC_SUCCESS while there is one, and its render
// states follow through Magic_GetNextRenderState until that returns MAGIC_ERROR.
int Magic_GetVertices(MAGIC_RENDERING_START* start, MAGIC_RENDER_VERTICES* vertices);
int Magic_GetNextRenderState(MAGIC_RENDERING_START* start, MAGIC_RENDER_STATE* state);
}
