#include "app/Foundation/DriverTuning.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <unistd.h>

namespace VCam::DriverTuning {
namespace {

using namespace DriverTuningConstants;

void setUnlessSet(const char* name, const char* value) {
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, QByteArray(value));
}

bool isTrue(const QByteArray& value) {
    const QByteArray lower = value.trimmed().toLower();
    return !lower.isEmpty() && lower != "0" && lower != "false" && lower != "no";
}

bool anyRenderNodeOpens() {
    const QDir folder(QString::fromLatin1(RENDER_NODE_FOLDER));
    for (const QFileInfo& node : folder.entryInfoList({QStringLiteral("renderD*")}, QDir::System))
        if (::access(node.absoluteFilePath().toLocal8Bit().constData(), R_OK | W_OK) == 0)
            return true;
    return false;
}

// The X window system is the platform unless another plug-in was asked for.
bool onXcb() {
    const QByteArray platform = qgetenv(QPA_PLATFORM);
    return platform.isEmpty() || platform.startsWith("xcb");
}

}  // namespace

bool likelySoftwareRasterizer() {
    if (isTrue(qgetenv(MESA_ALWAYS_SOFTWARE)))
        return true;
    const QByteArray driver = qgetenv(MESA_GALLIUM_DRIVER).trimmed().toLower();
    if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr")
        return true;
    return !anyRenderNodeOpens();
}

void prepareEnvironment() {
    setUnlessSet(MESA_LLVM_OPTIONS, WITHOUT_OPTIMISATION);
    if (onXcb())
        setUnlessSet(XCB_GL_INTEGRATION, XCB_EGL_INTEGRATION);
    if (likelySoftwareRasterizer()) {
        setUnlessSet(GLYPH_CACHE_UPLOAD_SWITCH, "1");
        setUnlessSet(SHAPE_PATH_RENDERING_SWITCH, "1");
    }
}

}  // namespace VCam::DriverTuning
