#pragma once
// A secret store held in memory for one run: for programs that must not touch
// the desktop's keychain (tests, the command-line tools). It can be told to
// fail or never answer, as a locked or missing keychain does.

#include <QHash>
#include <QPair>

#include "platform/keychain/SecretStore.h"

namespace Platform::Keychain {

class MemorySecretStore final : public ISecretStore {
public:
    enum class Behaviour { Answer, Fail, NeverAnswer };

    void read(const QString& service, const QString& key, QObject* context, Callback callback) override;
    void write(const QString& service, const QString& key, const QByteArray& data, QObject* context,
               Callback callback) override;
    void remove(const QString& service, const QString& key, QObject* context, Callback callback) override;

    void setBehaviour(Behaviour behaviour) { behaviour_ = behaviour; }
    void setFailureText(const QString& text) { failureText_ = text; }
    // Direct access for set-up and checks; bypasses the behaviour.
    void put(const QString& service, const QString& key, const QByteArray& data) { items_[{service, key}] = data; }
    bool contains(const QString& service, const QString& key) const { return items_.contains({service, key}); }
    QByteArray item(const QString& service, const QString& key) const { return items_.value({service, key}); }
    int operationCount() const { return operations_; }

private:
    void answer(QObject* context, Callback callback, SecretResult result);

    QHash<QPair<QString, QString>, QByteArray> items_;
    Behaviour behaviour_ = Behaviour::Answer;
    QString failureText_ = QStringLiteral("The keychain is not available");
    int operations_ = 0;
};

}  // namespace Platform::Keychain
