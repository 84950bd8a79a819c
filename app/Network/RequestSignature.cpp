/*
 * Writes the stored installation id and the deployment's origin, looked up at each call, into a
 * request's headers.
 */
#include "app/Network/RequestSignature.h"

#include "app/Network/Deployment.h"

namespace VCam {

void QuorRequestSignature::sign(QNetworkRequest& request) const {
    request.setRawHeader(QByteArrayLiteral("X-Installation-Id"), installationId_.toUtf8());
    request.setRawHeader(QByteArrayLiteral("Origin"), Deployment::values().requestOrigin.toUtf8());
}

}  // namespace VCam
