#pragma once
// Where the interface may load a picture (or a video) from: the addresses come from the
// catalogue's answers, so only an https address with a host is taken, as the application's
// own fetches require. A local file, a device or another scheme never reaches a reader.
// The text is taken as it is: the caller checks the very text it hands on.

#include <QString>

namespace VCam {

bool isPictureAddress(const QString& address);

}  // namespace VCam
