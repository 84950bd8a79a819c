#pragma once
// File and folder operations on paths; failures show only in the results.

#include <QString>

namespace VCam::FileUtils {

// True when there is no such file.
bool removeFile(const QString& path);
// With everything inside; true when there is no such folder.
bool removeDir(const QString& path);
// A folder with its contents or a file; always true.
bool removePath(const QString& path);
// Equal canonical paths (two missing paths count as the same).
bool isSamePaths(const QString& a, const QString& b);
bool createDir(const QString& path);
QString extractDir(const QString& path);
// The copy is made beside the target and renamed over it, so a failure leaves
// the target as it was; a folder standing at the target is never removed.
bool copyFile(const QString& source, const QString& target);
bool moveFile(const QString& source, const QString& target);
// base.ext, else "base 2.ext", "base 3.ext", ... whichever is free first.
QString findAvailablePath(const QString& base, const QString& extension);
// The path after "<home>/", or the path unchanged.
QString getUserHomeRelativePath(const QString& path);

}  // namespace VCam::FileUtils
