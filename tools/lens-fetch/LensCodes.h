#pragma once
// The scannable code of a demonstration lens: 16 bytes made from its id, drawn as the
// standard 18x18 code picture (PNG), which the application shows beside the preview and
// puts over the stream.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace LensFetch {

constexpr int LENS_CODE_TYPE = 0;  // the standard 18x18 code
constexpr int LENS_CODE_VERSION = 1;
constexpr int LENS_CODE_SIDE = 320;

// The first 16 bytes of the id's SHA-256: the same id, the same code.
std::vector<std::uint8_t> lensCodeBytes(const QString& lensId);
// The code's PNG, written under `workFolder` on its way; empty when it cannot be drawn.
QByteArray lensCodePicture(const QString& lensId, const QString& workFolder);

}  // namespace LensFetch
