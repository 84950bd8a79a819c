#pragma once
// The demonstration catalogue's lenses, each made by the engine's scene writer: what it is
// called, where it is listed and what it shows.

#include <string>
#include <vector>

namespace LensFetch {

// What a lens changes, so that its tile and its checks know where to look.
enum class DemoEffect {
    Marker,      // a magenta square in the middle
    Colour,      // the whole picture one colour
    Background,  // the background behind the person one colour, the person as the camera shows them
    None,        // the camera as it is
    Face,        // the first tracked face, nothing else
    Text,        // words on the screen
    Sound,       // the microphone's sound
};

struct DemoLens {
    std::string id;
    std::string name;
    std::string category;
    DemoEffect effect;
};

// In catalogue order; the first is the first featured lens, which a first start applies.
const std::vector<DemoLens>& demoLenses();

// Writes `lens` as a lens archive at `archivePath`, its loose files in `workFolder` first.
// The face lenses' pictures and models are made with the engine's resources, so a core
// manager must be up on the calling thread's context.
void writeDemoLens(const DemoLens& lens, const std::string& workFolder, const std::string& archivePath);

}  // namespace LensFetch
