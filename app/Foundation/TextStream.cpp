/*
 * Opens text files with UTF-8 set on the stream and, for a file it opened itself, flushes and
 * closes it on destruction.
 */
#include "app/Foundation/TextStream.h"

#include <memory>
#include <stdexcept>

TextStream::TextStream(const QString& path, QIODevice::OpenMode mode) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(mode | QIODevice::Text))
        throw std::runtime_error(QString("Can't open file %1 - %2").arg(path, file->errorString()).toStdString());
    ownFile_ = file.release();
    setDevice(ownFile_);
    setCodec("UTF-8");
}

TextStream::TextStream(const std::string& path, QIODevice::OpenMode mode)
    : TextStream(QString::fromStdString(path), mode) {}

TextStream::TextStream(QFile* file) : QTextStream(file) { setCodec("UTF-8"); }

TextStream::~TextStream() {
    if (!ownFile_)
        return;
    flush();
    ownFile_->close();
    // Detaches the closed file, so the base class destructor, which runs next, no longer touches
    // it.
    setDevice(nullptr);
    ownFile_->deleteLater();
}
