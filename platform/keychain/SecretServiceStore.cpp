// qtkeychain jobs behind the secret-store interface. The insecure fallback (a
// plain settings file) stays off: without a Secret Service the jobs fail.

#include <QPointer>
#include <qt5keychain/keychain.h>

#include "platform/keychain/SecretStore.h"

namespace Platform::Keychain {
namespace {

// Turns a finished job into a SecretResult. Data goes along only with NoError; any other outcome
// drops it and carries the job's own error text instead. The job must still exist here, since its
// error and text are read from it.
SecretResult resultOf(const QKeychain::Job& job, QByteArray data = {}) {
    SecretResult result;
    switch (job.error()) {
        case QKeychain::NoError:
            result.status = SecretStatus::Ok;
            result.data = std::move(data);
            break;
        case QKeychain::EntryNotFound:
            result.status = SecretStatus::NotFound;
            result.errorText = job.errorString();
            break;
        // Every other error becomes one status; only the text tells them apart.
        default:
            result.status = SecretStatus::Failed;
            result.errorText = job.errorString();
            break;
    }
    return result;
}

class SecretServiceStore final : public ISecretStore {
public:
    void read(const QString& service, const QString& key, QObject* context, Callback callback) override {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        // The cast below holds because run() passes on the job it was given, here a
        // ReadPasswordJob.
        run(job, context, [callback = std::move(callback)](QKeychain::Job* finished) {
            callback(resultOf(*finished, static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData()));
        });
    }

    void write(const QString& service, const QString& key, const QByteArray& data, QObject* context,
               Callback callback) override {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setBinaryData(data);
        run(job, context,
            [callback = std::move(callback)](QKeychain::Job* finished) { callback(resultOf(*finished)); });
    }

    void remove(const QString& service, const QString& key, QObject* context, Callback callback) override {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        run(job, context,
            [callback = std::move(callback)](QKeychain::Job* finished) { callback(resultOf(*finished)); });
    }

private:
    // Starts a prepared job and owns it from then on: the job lives until its finished signal has
    // been handled.
    static void run(QKeychain::Job* job, QObject* context, std::function<void(QKeychain::Job*)> onFinished) {
        // Deletion is left to the handler below, after onFinished has read the job.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QPointer<QObject> guard(context);
        // The receiver is the job, not the context, so the handler runs even when the context is
        // gone: the callback is then skipped, but the job is still deleted.
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [guard, onFinished = std::move(onFinished)](QKeychain::Job* finished) {
                             if (guard)
                                 onFinished(finished);
                             finished->deleteLater();
                         });
        // Comes last so that the settings and the connection are in place before the job can
        // finish.
        job->start();
    }
};

}  // namespace

std::shared_ptr<ISecretStore> makeSystemSecretStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace Platform::Keychain
