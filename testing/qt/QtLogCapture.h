#pragma once
// Records Qt's log messages (qDebug to qCritical) while it lives, from every
// thread; one capture at a time.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstddef>
#include <mutex>

namespace QuorTesting {

class QtLogCapture {
public:
    QtLogCapture() {
        {
            std::lock_guard lock(activeMutex());
            active() = this;
        }
        previous_ = qInstallMessageHandler(&QtLogCapture::handle);
    }
    ~QtLogCapture() {
        qInstallMessageHandler(previous_);
        // A thread may be inside handle() still: it is done once this lock is ours.
        std::lock_guard lock(activeMutex());
        active() = nullptr;
    }
    QtLogCapture(const QtLogCapture&) = delete;
    QtLogCapture& operator=(const QtLogCapture&) = delete;

    QStringList messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool contains(const QString& text) const { return count(text) > 0; }
    // How many messages contain `text`.
    std::size_t count(const QString& text) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const QString& message : messages_)
            n += message.contains(text) ? 1 : 0;
        return n;
    }
    QString joined() const { return messages().join(QLatin1Char('\n')); }

private:
    static QtLogCapture*& active() {
        static QtLogCapture* capture = nullptr;
        return capture;
    }
    static std::mutex& activeMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard activeLock(activeMutex());
        if (QtLogCapture* capture = active()) {
            std::lock_guard lock(capture->mutex_);
            capture->messages_ << message;
        }
    }

    mutable std::mutex mutex_;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace QuorTesting
