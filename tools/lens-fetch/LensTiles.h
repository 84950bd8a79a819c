#pragma once
// A lens's pictures drawn from its own output: the lens run once through the engine on
// a picture, its output cut around the tracked face (or whole) to each asked shape and
// shrunk to it.

#include <QByteArray>
#include <string>
#include <vector>

namespace LensFetch {

struct TileCut {
    int width;
    int height;
    // Around a face, how many face heights the cut's height shows.
    float faceHeights;
};

// The tile of the lens lists' preview area (0.92 x 106 by 0.74 x 221 design pixels, twice
// over for dense screens): the lens on the face, as large as the tile shows a picture.
inline constexpr TileCut PREVIEW_CUT{196, 328, 3.0f};
// The lens's icon: square, closer on the face.
inline constexpr TileCut ICON_CUT{128, 128, 1.6f};

// What a tile centres on.
enum class TileFocus {
    Middle,   // the middle of the output
    Face,     // the tracked face: frames at the camera's rate run until one is held (10 s at most)
    Changes,  // all that the lens changed (a caption), widened into the cut's shape
};

// PNG bytes, one per cut in order; empty when the lens or the picture cannot be run (the
// reason is logged). Without a face, the cuts are taken from frame `wholeOutputFrame` (the
// third unless the lens's content takes longer to settle). Around the changes, the
// output is compared with the same frame without the lens, and where the cut's shape
// passes the output's edge the tile is black there (a caption is never cut); a lens that
// changes nothing is cut in the middle. The picture shows from frame `pictureFromFrame` on
// (the frames before it grey, as a camera's before anyone steps in).
std::vector<QByteArray> lensTiles(const std::string& lensPath, const std::string& picturePath, TileFocus focus,
                                  const std::string& workFolder, const std::vector<TileCut>& cuts,
                                  int wholeOutputFrame = 3, int pictureFromFrame = 0);

}  // namespace LensFetch
