/*
 * Accepts an address by its parsed parts: valid, https and with a host.
 */
#include "app/Foundation/PictureAddress.h"

#include <QUrl>

namespace VCam {

bool isPictureAddress(const QString& address) {
    const QUrl url(address);
    // QUrl lower-cases the scheme, so "HTTPS" passes too.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace VCam
