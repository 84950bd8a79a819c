#pragma once
// Points the user's folders (home, configuration, cache, data) into a fresh
// temporary folder, so that no test touches the real ones.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <csignal>
#include <sys/resource.h>

#include "app/Foundation/Constants.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"

class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        QCoreApplication::setOrganizationName("Quor");
        QCoreApplication::setApplicationName("Quor Camera");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            saved_.emplace_back(name, qgetenv(name));
            const std::string folder = temp.path() + "/" + name;
            QDir().mkpath(QString::fromStdString(folder));
            qputenv(name, QByteArray::fromStdString(folder));
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }

    QString path(const char* name) const { return QString::fromStdString(temp.file(name)); }
    QString configFolder() const { return QString::fromStdString(temp.path()) + "/XDG_CONFIG_HOME/Quor/Quor Camera"; }

    QuorTesting::TempFolder temp;

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

// While alive, no file of this process grows past `bytes`: a full disk, as root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};
