#pragma once
// The application's secrets in the system keychain: the installation id (made
// on the first start, read on every start) and the OAuth token record. Jobs
// answer asynchronously on the GUI thread; a read that does not answer within
// the deployment's keychain time-out counts as failed. Secrets are never logged.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/Network/OAuthTokens.h"

namespace Platform::Keychain {
class ISecretStore;
}

namespace VCam {

// "QuorCamera": the Qt application name without blanks.
QString appName();
// "com.quor.<app>.<installation bucket>" and "com.quor.<app>.OAuthTokens".
QString getInstallationIdEntryName();
QString getTokenEntryName();

class KeychainComponent : public QObject {
    Q_OBJECT
public:
    // Null: the desktop's Secret Service.
    explicit KeychainComponent(std::shared_ptr<Platform::Keychain::ISecretStore> store = nullptr,
                               QObject* parent = nullptr);
    ~KeychainComponent() override;

    // "default" until the keychain has been read.
    QString getInstallationId() const { return installationId_; }

    void readInstallationId();
    void readTokens();

public slots:
    void setTokens(const VCam::OAuthTokens& tokens);
    void clearTokens();

signals:
    void installationIdLoaded(const QString& installationId);
    void tokensLoaded(const VCam::OAuthTokens& tokens);

private:
    void readFromKeychain(const QString& entry, std::function<void(const QByteArray&)> callback);
    void writeToKeychain(const QString& entry, const QByteArray& data);
    void clearFromKeychain(const QString& entry);

    std::shared_ptr<Platform::Keychain::ISecretStore> store_;
    OAuthTokens tokens_;
    QString installationId_ = QStringLiteral("default");
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::OAuthTokens)
