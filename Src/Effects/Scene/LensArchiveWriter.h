#pragma once
// Writes small scene lenses as ".lns" archives holding one "scene.scn", made
// with the engine's own scene writer: the example lens of the host tool and
// the fixtures of tests and benchmarks.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace BV::Diorel::Infrastructure {

// A flat-coloured rectangle centred on its object, 5 units in front of the camera.
struct SceneLensQuad {
    glm::vec4 color{1.0f};
    glm::vec2 size{1.0f};
};

// A lens script on a scene object of its own ("script0", "script1", ...): an include
// script read from `fileName` below the lens folder.
struct SceneLensScript {
    std::string fileName;
    std::string source;
    // Values the scene file gives to the script's "@input float" declarations.
    std::map<std::string, float> numberInputs;
    // A visual on the script's object, so what the script does to the object shows.
    std::optional<SceneLensQuad> quad{};
};

// A textured quad on a scene object of its own, drawn by the lens's camera: a sprite
// whose material's one pass reads the shader file `shaderFile` (written below the lens
// folder) and samples its picture as "mainTexture". The camera becomes orthographic with
// a height of 2 around the origin; the object sits at the origin with `scale`.
struct SceneLensSprite {
    std::string objectName = "Sprite";
    std::string shaderFile = "Shaders/sprite.glsl";
    std::string shaderSource;
    glm::vec3 scale{1.0f};
};

// A flat-coloured square that the lens draws over its picture, centred at `centre`
// (fractions of the output's width and height, top row first), `side` a fraction
// of the output's height: the mark by which a host sees that the lens ran.
struct SceneLensMarker {
    glm::vec2 centre{0.5f, 0.5f};
    float side = 0.2f;
    glm::vec4 colour{1.0f, 0.0f, 1.0f, 1.0f};
    // The output shape the horizontal placement assumes (the centre column is right at any shape).
    float aspect = 16.0f / 9.0f;
};

// A post effect on a scene object of its own whose material's one pass reads one
// picture per entry of `textureSizes` (grey PNG files of those sizes below the lens
// folder), as "texture0", "texture1", ...
struct SceneLensPostEffect {
    std::string objectName = "PostEffect";
    std::vector<glm::ivec2> textureSizes;
};

// An animated hierarchy played by an animation mixer that starts its clips with the
// lens: "AnimatedRoot" holds the mixer; "Arm" below it moves from the origin to (2, 0, 0)
// and turns a quarter about Z over 2 s (layer "move") and shows only in the first half
// of each second (layer "blink"); "Hand" below the arm has a blend shape "smile" going
// from 0 to 1 over 2 s (layer "move"). Clips: "move" over 0..2 s, endless; "blink" over
// 0..1 s swinging back, two cycles.
struct SceneLensAnimation {
    static constexpr float MOVE_SECONDS = 2.0f;
    static constexpr float BLINK_SECONDS = 1.0f;
};

// An audio effect component on a scene object of its own ("AudioEffect"), its values
// (effect chain key names) stored in an audio effect asset that seeds it.
struct SceneLensAudioEffect {
    std::map<std::string, float> parameters;
};

// Content kept aside and brought in by a script: a prefab folder "prefabs/label" holding
// "Label" with a child "Caption", an object prefab of "Badge" (kept in the scene file), an
// object-tracking asset whose "model/ot_config.json" lists `objectLabels`, and an inline
// script stored scrambled ("prefabScript") whose inputs "label", "badge" and "tracking"
// are those three. With `labelQuad`, "Label" carries that flat quad (see SceneLensScript).
struct SceneLensPrefabs {
    std::string scriptSource;
    std::vector<std::string> objectLabels;
    std::optional<SceneLensQuad> labelQuad{};
};

// Screen content under the lens's camera made orthographic with a height of 2: "Panel"
// covers the middle half of the output (anchors -0.5..0.5), "Inner" (its child) the
// panel's upper right quarter, "Pinned" follows the host's preview region, each a flat
// rectangle stretched over its screen rectangle; a script draws a horizontal debug line
// across the output at world height `lineHeight` every frame.
struct SceneLensScreenLayout {
    glm::vec4 panelColour{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 innerColour{0.0f, 1.0f, 0.0f, 1.0f};
    glm::vec4 pinnedColour{1.0f, 1.0f, 0.0f, 1.0f};
    glm::vec4 lineColour{1.0f, 1.0f, 1.0f, 1.0f};
    float lineHeight = 0.125f;
};

// A sound that circles the listener: "Listener" (an audio listener) at the origin, and
// a script object that makes a stream player component, plays `soundFile` (copied
// into the lens as "sounds/orbit" plus its extension) binaurally until stopped and
// moves around the listener in the horizontal plane at `radius`, starting straight
// ahead (+z) and turning toward +x (the listener's right), once per `secondsPerTurn`
// of scene time.
struct SceneLensOrbitingSound {
    std::string soundFile;
    float radius = 2.0f;
    float secondsPerTurn = 4.0f;
};

// A neural network fed with the camera picture, its output shown over the whole output:
// an ML component (built at start, run in the render pass of every frame before the
// lens's camera draws) holds the engine network `modelBytes`, stored in the lens as
// "models/neural/model.dnn"; the camera texture is drawn into the network's input
// `inputName` (3 channels of 0..255 values), and the output `outputName` is published as a
// texture, which a rectangle covering the camera's view (made orthographic, two units
// high at `aspect`) shows. The scene renders with cameras choosing their targets, so the
// component is one of the renderer's chain entities.
//
// With `followFace`, the network's input is the first tracked face cut out of the camera
// picture (a face crop under the CelebAHQ alignment) and its output is shown on
// "FaceBox" instead of the whole view: a screen rectangle that a rectangle setter lays
// over the crop every frame and switches off while there is no face.
struct SceneLensNeuralModel {
    std::string modelBytes;
    std::string inputName = "image";
    std::string outputName = "output";
    float aspect = 16.0f / 9.0f;
    bool followFace = false;
};

// Text under the lens's camera made orthographic with a height of 2: "Text" (a text
// component over the lens's copy of DejaVu Sans, 0.5 units per em, centred on the left
// half of the output at x = -aspect / 2) with an optional drop shadow, outline and
// background, and "Caption" (a label on the right half) showing `caption` through a text
// provider, drawn with the lens's own shader (none for an empty caption).
struct SceneLensText {
    std::string text = "Hi";
    uint32_t size = 16;
    glm::vec4 colour{1.0f};
    bool shadow = false;
    bool outline = false;
    std::optional<glm::vec4> background{};
    std::string caption = "Hi";
    float aspect = 2.0f;
};
// A Head under the lens's camera that follows the first tracked face at `attachment` (one
// of the Head's attachment point names), holding a flat-coloured quad of `quad`'s colour
// and size (scene units) centred on that point; both hide while no face is tracked.
struct SceneLensHead {
    std::string attachment = "CandideCenter";
    SceneLensQuad quad{glm::vec4(1.0f, 0.0f, 1.0f, 1.0f), glm::vec2(20.0f)};
};

// A glTF model on the first tracked face: "ModelHead", a Head under the lens's camera that
// follows the face at `attachment`, holds "Model" (`offset` scene units from that point, scaled
// by `scale`) and below it the model of the file `gltfFile` as the engine's glTF importer builds
// it at writing time (the scene file then stores its meshes), each material a copy of a one-pass
// material of the lens's own shader that lights the model's base colour from the front; hidden
// while no face is tracked.
struct SceneLensHeadModel {
    std::string gltfFile;
    std::string attachment = "CandideCenter";
    glm::vec3 offset{0.0f};
    glm::vec3 scale{1.0f};
};

// The first tracked face's own mesh (the face mesh provider's default parts) in one flat
// colour, on a mesh visual under a Head that follows the face at the Candide centre;
// hidden while no face is tracked.
struct SceneLensFaceMesh {
    glm::vec4 colour{0.0f, 1.0f, 1.0f, 1.0f};
};

// A face mask on the first tracked face: a face mask visual whose one pass maps a checker
// picture ("Textures/checker.png", `cells` × `cells` squares of `cellPixels` pixels, `dark` and
// `light` alternating from a dark top-left square) as "mainTexture" onto the face's landmark
// mesh, over the camera picture; drawn only while the face is tracked. The mesh takes the
// face's own place in the output as texture coordinates, so the picture spans the output.
struct SceneLensFaceMask {
    int cells = 64;
    int cellPixels = 8;
    glm::vec4 dark{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 light{0.0f, 0.0f, 1.0f, 1.0f};
};

// A retouch of the first tracked face: a retouch visual drawing the engine's retouch pass over
// the face's landmark mesh with the effects of `flags` (the visual's shader flags: 2 soft skin,
// 4 eye whitening, 8 eye sharpening, 16 teeth whitening), its intensities and radius, a mask
// picture of `maskColour` everywhere ("Textures/retouch_mask.png": red skin, green eye whites,
// blue eyes, alpha teeth) and a lookup picture raising every level by `lookupLift` (256 × 1,
// "Textures/retouch_lookup.png"); drawn only while the face is tracked. With `skinMask` the
// mask follows the face instead: its red is full on the skin between the features, the
// cheeks included, and fades to none at the face's outline, the eyes, the brows and the lips
// (a picture of two ramps, and each landmark's distance from the outline and from the
// features as the mesh's mask coordinates), so only the skin changes and no edge shows.
struct SceneLensRetouch {
    std::int32_t flags = 2;
    float softSkinIntensity = 1.0f;
    float softSkinRadius = 0.1f;
    float eyeWhiteningIntensity = 0.9f;
    float sharpenEyeIntensity = 0.9f;
    float teethWhiteningIntensity = 0.9f;
    glm::vec4 maskColour{1.0f, 0.0f, 0.0f, 0.0f};
    int lookupLift = 0;
    bool skinMask = false;
};

// Spoken keywords heard by the lens: a script object ("KeywordTrigger") makes an audio
// trigger component with the keyword model of `modelFolder` (its "model.x.3" and
// "model.x.3.bin", copied into the lens as the folder "models/keywords"), listens for
// `keywords` (letters, digits, '_' and '-' only), each above `threshold`, and prints
// "heard <keyword> at frame <n>" as each is detected, n counting the lens's updates.
struct SceneLensKeywordTrigger {
    std::string modelFolder;
    std::vector<std::string> keywords;
    float threshold = 0.5f;
};

// A recording of the camera picture shown back: "VideoRecorder" at the origin holds a
// video recorder component whose source is the camera texture (scaled by
// `textureScale`), a sprite (one unit square under the lens's camera made
// orthographic with a height of 2) showing the camera texture, and a script that starts
// recording at the lens's first update, stops after `frames` written frames, prints
// "recorded <w>x<h> at update <n>" (or "recording failed") and then shows the returned
// video texture, playing endlessly, on the sprite.
struct SceneLensVideoRecording {
    int frames = 60;
    float textureScale = 1.0f;
};

// A flat rectangle of `colour` laid over a tracked object: "Tracked", a screen object
// under the lens's camera made orthographic with a height of 2, carries an object-tracking
// component that follows the first object labelled `objectLabel` of an object-tracking
// asset over the model folder "models/objects" (the files of `modelFiles` written there,
// with an "ot_config.json" naming the label). The rectangle shows only while the object
// is tracked.
struct SceneLensObjectTracking {
    std::map<std::string, std::string> modelFiles;
    std::string objectLabel;
    glm::vec4 colour{0.0f, 1.0f, 0.0f, 1.0f};
};

// A flat rectangle of `colour` over a printed picture the lens tracks: the perspective
// camera takes the given vertical field of view and aspect, "Marker" under it carries a
// marker tracking component over the image marker "markers/target" (the picture written
// there as "image.png" with an empty "info.json"), and "MarkerFace" under that covers the
// picture (one marker height high, `pictureAspect` wide, centred, in the picture's plane).
// The rectangle shows only while the marker is tracked. With `scannableCode` the marker
// is the scannable code in view instead (no picture is written; the rectangle is the
// code's square, one marker height a side).
struct SceneLensImageMarker {
    std::string picturePng;
    bool scannableCode = false;
    float pictureAspect = 1.0f;
    float markerHeight = 1.0f;
    float verticalFov = 0.76f;  // radians
    float aspect = 4.0f / 3.0f;
    glm::vec4 colour{0.0f, 1.0f, 0.0f, 1.0f};
};

// A flat rectangle of `colour` laid over the first object the engine's object detector
// finds with the hand model: "Detected", a screen object under the lens's camera made
// orthographic with a height of 2, carries an object-detector component of the "hand"
// kind over the model folder "models/hands" (the files of `modelFiles` written there) and
// a script that sets the rectangle's anchors to the detection's box every frame and shows
// it only while there is a detection. Drawn after the tracked object's rectangle.
struct SceneLensObjectDetector {
    std::map<std::string, std::string> modelFiles;
    glm::vec4 colour{0.0f, 0.0f, 1.0f, 1.0f};
};

// Hair on the first tracked face: "HairHead", a Head under the lens's camera following the
// face at the Candide centre, carries a hair visual and its collider, a sphere of
// `headRadius` (a level set built and saved by the collider's own code, stored in the lens
// as "hair/head.levelset"). "HairStrands", a root object at the origin, holds `strandCount`
// strands of `pointsPerStrand` points (spline components, one per child), each `strandLength`
// long, running horizontally away from the middle (in the head's x-y plane) from roots just
// outside the top of the sphere (60 to 120 degrees). The simulated strands are drawn by the lens's instanced hair
// shader (reading the strand data map), the fallback ribbons (`fallbackMode`) by its ribbon shader; both take `colour`
// and `strandWidth` (scene units), without interpolated strands.
struct SceneLensHair {
    bool fallbackMode = false;
    glm::vec4 colour{1.0f, 0.5f, 0.0f, 1.0f};
    float headRadius = 10.0f;
    int strandCount = 8;
    int pointsPerStrand = 8;
    float strandLength = 16.0f;
    float strandWidth = 0.5f;
    // The collider's push (the simulation's head repulsion stiffness); strands keep their length.
    float headRepulsionStiff = 200.0f;
};

// The lens's camera moved by the device: "Camera" (perspective, the device camera's
// field of view) carries a device-tracking component requesting `mode` (0 Rotation,
// 1 Surface, 2 World) and starts turned by `startEulerDegrees` (x, y, z); "Placed", a
// flat square of side `placedSide` (scene units, centimetres) lying on the floor plane
// y = 0 at `placedAt`, is what Surface mode keeps on the floor. The camera's script
// prints at each update "device rotation <w> <x> <y> <z> position <x> <y> <z> placed <sx>
// <sy>": the camera's world rotation and position and where the centre of "Placed" shows
// on the output (fractions, top row first). With `resetPoint` (fractions of the screen, top row first) it asks the
// tracker to anchor there at its first update.
struct SceneLensDeviceTracking {
    std::int32_t mode = 0;
    glm::vec3 startEulerDegrees{0.0f};
    glm::vec3 placedAt{0.0f};
    float placedSide = 20.0f;
    glm::vec4 placedColour{1.0f, 0.0f, 1.0f, 1.0f};
    std::optional<glm::vec2> resetPoint{};
};

// The camera picture's brightness histogram and a person's body joints over the lens's
// camera made orthographic with a height of 2 at `aspect`. "Body", a screen object covering
// the output, carries a data component, a skeleton tracking component over the model folder
// "models/body" (the files of `modelFiles` written there) and a script that turns on the
// data component's histogram kind and every frame draws each of the 256 bins as a vertical
// debug line of `barColour` rising from the bottom of the output in column (bin + 0.5) / 256
// of its width, as high as the bin's count over the largest count of the output's height;
// and lays "Joint0" ... "Joint13" (its children, squares of `jointColour` whose side is
// `jointSide` of the output's height; the bars draw over them) on the first skeleton's joints
// by joint number, each shown only while its joint is tracked.
struct SceneLensBodyHistogram {
    std::map<std::string, std::string> modelFiles;
    float aspect = 16.0f / 9.0f;
    glm::vec4 barColour{0.0f, 1.0f, 0.0f, 1.0f};
    glm::vec4 jointColour{1.0f, 0.0f, 0.0f, 1.0f};
    float jointSide = 0.04f;
};

// The depth texture of the camera picture over the whole output of an orthographic camera
// of height 2 at `aspect`: "DepthView" draws a "Provider.DepthTextureProvider" (values
// normalised to centimetres) in gray, black at the camera and white at `farCentimetres`
// and beyond; the provider's one-texel placeholder shows white.
struct SceneLensDepthView {
    float aspect = 4.0f / 3.0f;
    float farCentimetres = 400.0f;
};

// Machine-learning textures side by side over the whole output of an orthographic camera of
// height 2 at `aspect`, each stretched over a third of its width: "SegmentationView" (left)
// draws the mask `maskName` of a "Provider.SegmentationTextureProvider" over the model
// "models/segmentation" (the files of `segmentationModelFiles` written there; its
// "config.json" is the model file) in gray, run synchronously without optical flow;
// "DepthView" (middle) draws the depth texture as SceneLensDepthView does, black at the camera
// and white at `farCentimetres`. With `faceEffectFiles`, "NeuralFaceView" (right) draws a
// "Provider.NeuralFaceEffectTextureProvider" in colour: at its first update the script of
// "NeuralFace" hands it the lens's picture "Textures/face.png" (`facePicture`, RGBA bytes of
// `facePictureSize`), has its faces found and restyles the first with the effect folder
// "models/faceEffect" (the files of `faceEffectFiles`); without, the right third shows the
// clear colour. Choosing the mask
// reads the model's labels: write it where a segmentation service is installed (the facade's).
struct SceneLensMlTextures {
    float aspect = 16.0f / 9.0f;
    std::map<std::string, std::string> segmentationModelFiles;
    std::string maskName = "sky";
    float farCentimetres = 400.0f;
    std::map<std::string, std::string> faceEffectFiles;
    std::vector<unsigned char> facePicture;
    glm::ivec2 facePictureSize{0};
};

// The person kept in front of a flat background: over the camera picture, a rectangle
// covering the view of the lens's camera (made orthographic, two units high at `aspect`)
// draws `background` where the mask `maskName` of a "Provider.SegmentationTextureProvider"
// is low, blended by the mask's soft edge and refined by the mask provider's fast guided
// filter. With `networkBesideFrames` (the default) the network runs on the segmentation
// system's worker and the mask between its runs follows the picture by optical flow, so a
// frame never waits for the network; without it each frame's mask is the network's run on
// that frame, inline, without optical flow. The provider's model is the lens's
// own: the files of `modelFiles` written to "models/person", its "config.json" the model
// file; without model files the provider has no model and the camera shows as it is.
// With `backgroundPicture` (a picture file the engine reads, copied into the lens as
// "Textures/background" with its extension) that picture, stretched over the output, is
// the background instead. Writing needs no engine but for the picture's texture: the
// mask's label is checked when the lens loads.
struct SceneLensGreenScreen {
    glm::vec4 background{0.0f, 1.0f, 0.0f, 1.0f};
    std::string backgroundPicture;
    float aspect = 16.0f / 9.0f;
    std::string maskName = "person";
    std::map<std::string, std::string> modelFiles;  // file name -> bytes
    bool networkBesideFrames = true;
};

// A 3D photo of the camera picture: "Photo" holds a 3D photo component (Basic strategy)
// whose script asks for a capture at start and, once the layers are built, shows the first
// layer's mesh with its colour picture. The lens's camera takes the vertical field of view
// `verticalFov` (radians) and `aspect` at the origin, where the layers' meshes place the
// device camera, so the unmoved photo covers the view as the picture did. From the frame the
// layers appear on, the camera's script orbits it about the photo's pivot (the pivot
// distance straight ahead) by `orbitDegreesPerFrame` more each frame, turning about the
// vertical axis toward +x, always facing the pivot. Writing it makes a placeholder picture
// texture, so the engine's resources must be up (as for the retouch and face mask pictures).
struct SceneLensQuor3D {
    float verticalFov = 1.0f;
    float aspect = 4.0f / 3.0f;
    float orbitDegreesPerFrame = 1.0f;
};

// A point that pulls the picture towards `centre` (world units in the plane z = 5) within
// `radius` when `intensity` is above 1, pushes it away below 1.
struct SceneLensLiquifyPoint {
    glm::vec2 centre{0.0f};
    float radius = 0.5f;
    float intensity = 2.0f;
};

// One vertex of the face model a face stretch moves by `shift` (model units) at weight 1.
struct SceneLensStretchPoint {
    std::int32_t vertex = 0;
    float weight = 1.0f;
    glm::vec3 shift{0.0f};
};

// One flat-coloured quad, a world-unit rectangle around `centre` in the plane z = 5.
struct SceneLensImageRect {
    glm::vec2 centre{0.0f};
    glm::vec2 size{0.5f};
};

// The warps and overlays the renderer's plug-ins draw, under the lens's camera made
// orthographic with a height of 2 (at z = 10 looking down -z, far plane at 12) over the
// camera picture, in this order: a face-stretch visual of the feature `featureName`
// (its points, at `featureWeight`) on the first tracked face ("FaceStretch", render order
// 1); liquify points ("Liquify0", ..., order 2); image visuals sharing one material
// ("Image0", ..., order 3) that show the picture "Textures/image.png" of `imageColour`
// stretched over their rectangles; and a particle visual ("Particles", order 4) playing
// the emitter `emitter` of the particle file `particleFile` (stored in the lens as
// "fx/particles.ptc") from the start, at `particlesCentre` scaled by `particlesScale`.
struct SceneLensPictureWarps {
    std::string featureName = "Nose";
    float featureWeight = 1.0f;
    std::vector<SceneLensStretchPoint> stretchPoints;  // none: no face stretch
    std::vector<SceneLensLiquifyPoint> liquifyPoints;
    std::vector<SceneLensImageRect> images;
    glm::vec4 imageColour{0.0f, 1.0f, 0.0f, 1.0f};
    std::vector<std::uint8_t> particleFile;  // empty: no particles
    std::string emitter;
    glm::vec2 particlesCentre{0.0f};
    float particlesScale = 1.0f;
};

struct SceneLensDescription {
    // With a render output, the scene's result is its render target: the camera
    // picture (clear option Background) or a colour (CustomColor).
    bool hasRenderOutput = true;
    std::optional<glm::vec4> clearColor;  // none: the render target shows the camera picture
    std::vector<SceneLensScript> scripts{};
    // The legacy lifecycle (scripts start when the lens turns on) instead of the fixed one.
    bool legacyLifecycle = false;
    // An orthographic camera showing this many world units from bottom to top (none: the
    // default perspective camera).
    std::optional<float> orthographicSize{};
    std::optional<SceneLensSprite> sprite{};  // needs the render output
    // Drawn by a mesh visual with a one-pass material of the lens's own shader file.
    std::optional<SceneLensMarker> marker{};
    std::vector<SceneLensPostEffect> postEffects{};
    std::optional<SceneLensAnimation> animation{};
    std::optional<SceneLensAudioEffect> audioEffect{};
    std::optional<SceneLensPrefabs> prefabs{};
    std::optional<SceneLensScreenLayout> screenLayout{};  // needs the render output
    std::optional<SceneLensOrbitingSound> orbitingSound{};
    std::optional<SceneLensNeuralModel> neuralModel{};  // needs the render output
    std::optional<SceneLensText> text{};                // needs the render output
    std::optional<SceneLensHead> head{};                // needs the render output
    std::optional<SceneLensFaceMesh> faceMesh{};        // needs the render output
    std::optional<SceneLensHeadModel> headModel{};      // needs the render output
    std::optional<SceneLensFaceMask> faceMask{};        // needs the render output
    std::optional<SceneLensRetouch> retouch{};          // needs the render output
    std::optional<SceneLensKeywordTrigger> keywordTrigger{};
    std::optional<SceneLensVideoRecording> videoRecording{};  // needs the render output
    std::optional<SceneLensObjectTracking> objectTracking{};  // needs the render output
    std::optional<SceneLensImageMarker> imageMarker{};        // needs the render output
    std::optional<SceneLensObjectDetector> objectDetector{};  // needs the render output
    std::optional<SceneLensHair> hair{};                      // needs the render output
    std::optional<SceneLensDeviceTracking> deviceTracking{};  // needs the render output
    std::optional<SceneLensBodyHistogram> bodyHistogram{};    // needs the render output
    // A location-marker tracking component on the object "Location" over a location asset
    // of this place id.
    std::optional<std::string> locationMarkerId{};
    std::optional<SceneLensDepthView> depthView{};        // needs the render output
    std::optional<SceneLensQuor3D> quor3d{};              // needs the render output
    std::optional<SceneLensPictureWarps> pictureWarps{};  // needs the render output
    std::optional<SceneLensMlTextures> mlTextures{};      // needs the render output
    std::optional<SceneLensGreenScreen> greenScreen{};    // needs the render output
};

// Writes the archive at `archivePath`; `workFolder` receives the loose scene file first.
void writeSceneLensArchive(const SceneLensDescription& description, const std::string& workFolder,
                           const std::string& archivePath);

}  // namespace BV::Diorel::Infrastructure
