#pragma once
// The headers that tell the application's servers which installation asks.

#include <QNetworkRequest>
#include <QString>

namespace VCam {

class IRequestSignature {
public:
    virtual ~IRequestSignature() = default;
    virtual void sign(QNetworkRequest& request) const = 0;
};

// "X-Installation-Id" (the keychain's installation id) and "Origin" (a
// deployment value naming the local host), each replacing an earlier value.
class QuorRequestSignature final : public IRequestSignature {
public:
    void setInstallationId(const QString& id) { installationId_ = id; }
    void sign(QNetworkRequest& request) const override;

private:
    QString installationId_;
};

}  // namespace VCam
