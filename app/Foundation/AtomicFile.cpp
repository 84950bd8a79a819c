/*
 * Writes a whole buffer to a temporary file beside the target, flushes it to disk, then renames it
 * over the target, so a reader sees either the old content or the complete new one. The steps must
 * keep this order. A failed step reports through the two optional texts and leaves the target as
 * it was.
 */
#include "app/Foundation/internal/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VCam {

namespace {
bool fail(QString* error, QString* errorText, const QString& what) {
    const QString text = QString::fromLocal8Bit(std::strerror(errno));
    if (error)
        *error = what + " - " + text;
    if (errorText)
        *errorText = text;
    return false;
}
}  // namespace

bool writeFileAtomically(const QString& path, const char* data, uint64_t size, QString* error, QString* errorText) {
    const QByteArray target = QFile::encodeName(path);
    // Kept in the target's own folder, since rename cannot cross file systems.
    QByteArray staging = target + ".XXXXXX";
    const int fd = ::mkstemp(staging.data());
    if (fd < 0)
        return fail(error, errorText, QString("Can't open file %1").arg(path));
    // mkstemp makes it 0600 already; said again because the rename carries
    // this mode over to the target, which is for its user only.
    ::fchmod(fd, 0600);
    uint64_t written = 0;
    // A write may take only part: of 10 bytes, 6 now and the remaining 4 next round. With size 0
    // nothing is written and the target becomes an empty file.
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            // close and unlink may change errno, which fail turns into the error text.
            const int saved = errno;
            ::close(fd);
            ::unlink(staging.constData());
            errno = saved;
            return fail(error, errorText, QString("Can't write file %1").arg(path));
        }
        written += static_cast<uint64_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(staging.constData());
        errno = saved;
        return fail(error, errorText, QString("Can't write file %1").arg(path));
    }
    if (::rename(staging.constData(), target.constData()) != 0) {
        const int saved = errno;
        ::unlink(staging.constData());
        errno = saved;
        return fail(error, errorText, QString("Can't replace file %1").arg(path));
    }
    return true;
}

}  // namespace VCam
