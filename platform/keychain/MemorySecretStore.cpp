/*
 * Serves the secret-store interface from a hash in memory. Each operation works on the items at
 * once, then hands its result to answer(), which counts the operation, applies the chosen
 * behaviour and posts the callback to the context's event loop. Nothing is called back until that
 * loop runs, so a change to the items in between does not alter a result already on its way.
 */
#include "platform/keychain/MemorySecretStore.h"

#include <QMetaObject>
#include <QPointer>

namespace Platform::Keychain {

void MemorySecretStore::answer(QObject* context, Callback callback, SecretResult result) {
    ++operations_;
    if (behaviour_ == Behaviour::NeverAnswer)
        return;
    // Replaces whatever the operation found, so a failed read carries no data even when the item
    // exists.
    if (behaviour_ == Behaviour::Fail)
        result = SecretResult{SecretStatus::Failed, {}, failureText_};
    // Later, on the caller's thread, as the real store answers.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, callback = std::move(callback), result = std::move(result)] {
            if (guard)
                callback(result);
        },
        Qt::QueuedConnection);
}

void MemorySecretStore::read(const QString& service, const QString& key, QObject* context, Callback callback) {
    auto found = items_.constFind({service, key});
    SecretResult result = found == items_.constEnd() ? SecretResult{SecretStatus::NotFound, {}, {}}
                                                     : SecretResult{SecretStatus::Ok, *found, {}};
    answer(context, std::move(callback), std::move(result));
}

void MemorySecretStore::write(const QString& service, const QString& key, const QByteArray& data, QObject* context,
                              Callback callback) {
    // Under the other behaviours the items stay as they were, so contains() shows no trace of a
    // write that failed or was never answered.
    if (behaviour_ == Behaviour::Answer)
        items_[{service, key}] = data;
    answer(context, std::move(callback), SecretResult{SecretStatus::Ok, {}, {}});
}

void MemorySecretStore::remove(const QString& service, const QString& key, QObject* context, Callback callback) {
    bool existed = false;
    if (behaviour_ == Behaviour::Answer)
        existed = items_.remove({service, key}) > 0;
    answer(context, std::move(callback),
           existed ? SecretResult{SecretStatus::Ok, {}, {}}
                   : SecretResult{SecretStatus::NotFound, {}, QStringLiteral("Entry not found")});
}

}  // namespace Platform::Keychain
