#pragma once
// A UTF-8 text stream over a file it opens itself and closes at its end, which
// throws std::runtime_error when the file cannot be opened.

#include <QFile>
#include <QTextStream>
#include <string>

class TextStream : public QTextStream {
public:
    TextStream(const QString& path, QIODevice::OpenMode mode);
    TextStream(const std::string& path, QIODevice::OpenMode mode);
    // A stream on a file the caller opened and keeps.
    explicit TextStream(QFile* file);
    ~TextStream() override;

private:
    QFile* ownFile_ = nullptr;
};
