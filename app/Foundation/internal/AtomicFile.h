#pragma once
// Replacing a file's content all at once: the bytes go to a new file beside it,
// which is flushed to disk and renamed over the old one. A full disk, a crash or
// any failure on the way leaves the old file whole. The file is 0600 (its
// user's only) whatever the umask and the old file's mode.

#include <QString>
#include <cstdint>

namespace VCam {

// False with `error` (when given) set on failure, and `errorText` (when given) to the
// system's error text alone; the folder must exist.
bool writeFileAtomically(const QString& path, const char* data, uint64_t size, QString* error = nullptr,
                         QString* errorText = nullptr);

}  // namespace VCam
