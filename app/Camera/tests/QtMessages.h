/*
 * Installs a process-wide Qt message handler for the lifetime of one object and keeps the text it
 * receives in a vector that a test can search. The static handler finds the live object through a
 * shared pointer under one mutex, and a second mutex guards the lines. It takes them in that
 * order, pointer first, then lines.
 */
#pragma once
// Captures the Qt log lines of a test (every thread) while it lives.

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

namespace VCam {

class QtMessages {
public:
    QtMessages() {
        {
            std::lock_guard lock(instanceMutex());
            instance() = this;
        }
        // The pointer is set first, so the first message after this call already finds an object
        // to hold it.
        previous = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages() {
        qInstallMessageHandler(previous);
        // A thread may be inside handle() still: it is done once this lock is ours.
        std::lock_guard lock(instanceMutex());
        // From here a late handle() finds null and drops its message.
        instance() = nullptr;
    }
    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t count(const std::string& text) const {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& line : lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    static QtMessages*& instance() {
        static QtMessages* current = nullptr;
        return current;
    }
    static std::mutex& instanceMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard instanceLock(instanceMutex());
        if (QtMessages* self = instance()) {
            std::lock_guard lock(self->mutex);
            self->lines.push_back(message.toStdString());
        }
    }
    QtMessageHandler previous = nullptr;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace VCam
