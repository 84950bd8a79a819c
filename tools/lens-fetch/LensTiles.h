#pragma once
// A lens's picture tile drawn from its own output: the lens run through the engine on a
// picture, its output cut around the tracked face (or whole) and shrunk to a tile.

#include <QByteArray>
#include <string>

namespace LensFetch {

inline constexpr int TILE_WIDTH = 320;
inline constexpr int TILE_HEIGHT = 180;

// PNG bytes; empty when the lens or the picture cannot be run (the reason is logged).
// `aroundFace`: the lens follows a face, so the frames run until one is tracked and the
// tile shows it; otherwise the tile is the whole output of frame `wholeOutputFrame` (the
// third unless the lens's content takes longer to settle).
QByteArray lensTile(const std::string& lensPath, const std::string& picturePath, bool aroundFace,
                    const std::string& workFolder, int wholeOutputFrame = 3);

}  // namespace LensFetch
