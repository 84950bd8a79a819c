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
    // How a camera host tells its frames from the camera's picture: a letter and the colours
    // it paints, in camera-host's "--look" form ("M:255,0,255"; "~" before a lit surface's
    // colour); empty when it changes no colour a frame can be told by.
    std::string look = {};
};

// In catalogue order; the first is the first featured lens, which a first start applies.
const std::vector<DemoLens>& demoLenses();

// Writes `lens` as a lens archive at `archivePath`, its loose files in `workFolder` first.
// The face lenses' pictures and models are made with the engine's resources, so a core
// manager must be up on the calling thread's context.
void writeDemoLens(const DemoLens& lens, const std::string& workFolder, const std::string& archivePath);

}  // namespace LensFetch
