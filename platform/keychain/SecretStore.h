#pragma once
// The system's secret store (the keychain's stand-in): small items found by a
// service name and a key. Every operation answers once, later, on the thread
// that asked, through its callback; a callback whose context object is gone is
// never called. Secrets never reach a log.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace Platform::Keychain {

enum class SecretStatus {
    Ok,        // done; for a read, data holds the item
    NotFound,  // no such item (a read) or nothing to remove
    Failed,    // the store refused or could not be reached; errorText says why
};

struct SecretResult {
    SecretStatus status = SecretStatus::Failed;
    QByteArray data;
    QString errorText;
};

class ISecretStore {
public:
    using Callback = std::function<void(const SecretResult&)>;

    virtual ~ISecretStore() = default;
    virtual void read(const QString& service, const QString& key, QObject* context, Callback callback) = 0;
    virtual void write(const QString& service, const QString& key, const QByteArray& data, QObject* context,
                       Callback callback) = 0;
    virtual void remove(const QString& service, const QString& key, QObject* context, Callback callback) = 0;
};

// The desktop's Secret Service (gnome-keyring, KWallet) through qtkeychain;
// never a file in the clear.
std::shared_ptr<ISecretStore> makeSystemSecretStore();

}  // namespace Platform::Keychain
