/*
 * Keeps the installation id and the OAuth tokens in a secret store, with copies in memory. Reads
 * go through readFromKeychain(), which races the store's answer against a time-out and turns a
 * failure into empty data; the loaded signals then carry the result. Unusable data is dealt with
 * on reading: an empty id is replaced by a new one and written back, a broken token record is
 * erased. Writes and removals change memory first and only log when the store fails.
 */
#include "app/Network/KeychainComponent.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "app/Foundation/Constants.h"
#include "app/Foundation/JsonHelpers.h"
#include "app/Network/Deployment.h"
#include "platform/keychain/SecretStore.h"

namespace VCam {
namespace {

using Platform::Keychain::SecretResult;
using Platform::Keychain::SecretStatus;

// The platform's refused-authorisation status; not worth a log line.
bool isRefusedAuthorisation(const QString& errorText) { return errorText.contains(QStringLiteral("-25293")); }

void logFailure(const char* format, const QString& entry, const QString& errorText) {
    if (!isRefusedAuthorisation(errorText))
        qCritical() << QString::fromLatin1(format).arg(entry, errorText);
}

// Cuts stored data at its first zero byte: "abc" followed by two zero bytes becomes "abc", data
// without a zero byte passes unchanged, and a leading one gives an empty result.
QByteArray upToFirstZero(const QByteArray& data) {
    const int end = data.indexOf('\0');
    return end < 0 ? data : data.left(end);
}

}  // namespace

QString appName() { return QCoreApplication::applicationName().remove(QLatin1Char(' ')); }

QString getInstallationIdEntryName() {
    static const QString format = QStringLiteral("com.quor.%1.%2");
    return format.arg(appName(), Constants::General::getInstallIDKeychainBucket());
}

QString getTokenEntryName() {
    static const QString format = QStringLiteral("com.quor.%1.OAuthTokens");
    return format.arg(appName());
}

KeychainComponent::KeychainComponent(std::shared_ptr<Platform::Keychain::ISecretStore> store, QObject* parent)
    : QObject(parent), store_(store ? std::move(store) : Platform::Keychain::makeSystemSecretStore()) {
    // Lets OAuthTokens travel as a signal argument through queued connections, which need the type
    // registered at run time.
    qRegisterMetaType<VCam::OAuthTokens>();
}

KeychainComponent::~KeychainComponent() = default;

void KeychainComponent::readFromKeychain(const QString& entry, std::function<void(const QByteArray&)> callback) {
    // The first of the answer and the time-out wins; the other does nothing.
    auto done = std::make_shared<bool>(false);
    // Copying a lambda copies its captures, so the flag is held through a shared pointer; both
    // lambdas below must see the same one.
    auto finish = [done, callback](const QByteArray& data) {
        if (*done)
            return;
        *done = true;
        callback(data);
    };
    store_->read(entry, entry, this, [entry, finish](const SecretResult& result) {
        if (result.status == SecretStatus::Failed) {
            logFailure("Failed to read %1 from keychain: %2", entry, result.errorText);
            finish({});
            return;
        }
        // Statuses other than Failed pass their data on unchanged.
        finish(result.data);
    });
    // An answer does not cancel this timer; the flag is tested before logging so that a read
    // answered in time leaves no failure line.
    QTimer::singleShot(Deployment::values().keychainTimeoutMs, this, [entry, finish, done] {
        if (*done)
            return;
        logFailure("Failed to read %1 from keychain: %2", entry, QStringLiteral("no answer in time"));
        finish({});
    });
}

void KeychainComponent::writeToKeychain(const QString& entry, const QByteArray& data) {
    store_->write(entry, entry, data, this, [entry](const SecretResult& result) {
        if (result.status == SecretStatus::Failed)
            logFailure("Failed to write %1 to keychain: %2", entry, result.errorText);
    });
}

void KeychainComponent::clearFromKeychain(const QString& entry) {
    // Stricter than reading and writing: every status other than Ok is logged here, not Failed
    // alone.
    store_->remove(entry, entry, this, [entry](const SecretResult& result) {
        if (result.status != SecretStatus::Ok)
            logFailure("Failed to remove %1 from keychain: %2", entry, result.errorText);
    });
}

void KeychainComponent::readInstallationId() {
    const QString entry = getInstallationIdEntryName();
    readFromKeychain(entry, [this, entry](const QByteArray& data) {
        installationId_ = QString::fromLatin1(upToFirstZero(data));
        if (installationId_.isEmpty()) {
            installationId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
            writeToKeychain(entry, installationId_.toUtf8());
        }
        emit installationIdLoaded(installationId_);
    });
}

void KeychainComponent::readTokens() {
    readFromKeychain(getTokenEntryName(), [this](const QByteArray& data) {
        const nlohmann::json json = JsonHelpers::parse(QString::fromLatin1(upToFirstZero(data)).toStdString(),
                                                       nlohmann::json::object(), nullptr, JsonHelpers::LogText::Omit);
        bool usable = json.is_object() && !json.empty();
        if (usable) {
            try {
                // A throw can leave tokens_ partly filled; clearTokens() below resets them before
                // the signal goes out.
                tokens_.setFromJson(json);
            } catch (const nlohmann::json::exception&) {
                usable = false;  // a member of the wrong type
            }
        }
        if (!usable) {
            qCritical() << "Unexpected data in OAuth keychain, cleaning up";
            clearTokens();
        }
        emit tokensLoaded(tokens_);
    });
}

void KeychainComponent::setTokens(const VCam::OAuthTokens& tokens) {
    // Memory is updated before the store answers, so a failed write leaves the new tokens usable
    // for this run.
    tokens_ = tokens;
    writeToKeychain(getTokenEntryName(), QByteArray::fromStdString(tokens_.toJson().dump()));
}

void KeychainComponent::clearTokens() {
    tokens_.reset();
    clearFromKeychain(getTokenEntryName());
}

}  // namespace VCam
