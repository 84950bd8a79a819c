/*
 * Holds what the decoders share: the tests that match a file to a format, and the choice of file
 * input. The signature and the extension list come from virtual getters, so a format need only
 * supply its tables. The setters just store sources; a path is opened when openFileSource first
 * needs it, and that stream is then kept until it is released or replaced.
 */
#include "Src/Image/IO/ImageDecoder.h"

#include "Src/Common/Utils.h"

namespace BV::ImageIO {

Decoder::~Decoder() = default;

const std::vector<std::uint8_t>& Decoder::getFormatSignature() const {
    static const std::vector<std::uint8_t> NONE;
    return NONE;
}

const std::vector<std::string>& Decoder::getFileNameExtensions() const {
    static const std::vector<std::string> NONE;
    return NONE;
}

bool Decoder::checkFormatSignature(const std::vector<std::uint8_t>& bytes) const {
    const auto& signature = getFormatSignature();
    // Input shorter than the signature cannot match, and the loop below relies on this bound: two
    // bytes fail a three-byte signature.
    if (bytes.size() < signature.size())
        return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (bytes[i] != signature[i])
            return false;
    return true;
}

bool Decoder::checkFileNameExtension(const std::string& fileName) const {
    const auto slash = fileName.find_last_of("/\\");
    // Cutting off the directory keeps a dot in it from counting: "a.b/photo" has no extension,
    // while "a.b/photo.JPG" gives "jpg".
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Table entries must be lower case and without the dot to match here.
    for (const auto& known : getFileNameExtensions())
        if (known == extension)
            return true;
    return false;
}

bool Decoder::setDataSource(FILE* stream) {
    sourceFile_.reset();
    if (stream != nullptr)
        sourceFile_ = std::make_unique<IO::StandardInputFile>(stream, std::string());
    return true;
}

void Decoder::setDataSource(std::unique_ptr<IO::IInputFile> file) { sourceFile_ = std::move(file); }

void Decoder::setDataSource(std::vector<std::uint8_t> bytes) { sourceBytes_ = std::move(bytes); }

void Decoder::setDataSourcePath(std::string path) { sourcePath_ = std::move(path); }

IO::IInputFile* Decoder::openFileSource() {
    if (sourceFile_)
        return sourceFile_.get();
    if (sourcePath_.empty())
        return nullptr;
    FILE* stream = Utils::openResourceFile(sourcePath_.c_str(), "rb");
    if (stream == nullptr)
        return nullptr;
    sourceFile_ = std::make_unique<IO::StandardInputFile>(stream, sourcePath_);
    return sourceFile_.get();
}

}  // namespace BV::ImageIO
