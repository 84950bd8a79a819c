/*
 * Answers the front end's questions about the platform and keeps compiled Core ML models in a
 * folder, named by a hash key. A request first looks for the stored result; if it is absent, the
 * installed conversion writes a private file, which is compiled, scrambled and renamed into place.
 * SetCoreMLConversion must therefore have run before a model has to be built. The installed
 * conversion is shared by all threads behind its own mutex, separate from the one taken for a key.
 */
#include "src/ZavaVid/PlatformSpecifics.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <istream>
#include <mutex>

#include "platform/coreml/CoreMLSupport.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/FileUtils.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ModelHash.h"
#include "src/ZavaVid/Util.h"
#include "src/ZavaVid/ZavaVidImplCoreML.h"

namespace ZavaVid {

namespace {
constexpr const char* CLASS = "PlatformSpecifics";
constexpr const char* COMPILE = "CompileCoreMLModelFromDarido";

std::mutex g_conversionMutex;
PlatformSpecifics::CoreMLConversion g_conversion;

// Returns a copy, so the lock is not held while a conversion runs, and installing another one
// meanwhile does not disturb it.
PlatformSpecifics::CoreMLConversion installedConversion() {
    std::lock_guard<std::mutex> lock(g_conversionMutex);
    return g_conversion;
}

// The plain Core ML model between conversion and compilation: a file only
// this process may read, removed however the compilation ends.
class PrivateModelFile {
public:
    // mkstemp overwrites the six X characters in place, so m_path holds the real file name
    // afterwards. If it fails, the constructor throws and the destructor does not run, as there is
    // no file to remove.
    explicit PrivateModelFile(const std::string& prefix) : m_path(prefix + ".XXXXXX") {
        const int fd = ::mkstemp(m_path.data());
        if (fd < 0)
            throw RuntimeException(CLASS, COMPILE, "Cannot create a temporary model file in the destination directory");
        ::close(fd);  // mkstemp makes it 0600
    }
    ~PrivateModelFile() { ::unlink(m_path.c_str()); }
    // A copy would unlink the same path a second time, possibly while the other object still needs
    // the file.
    PrivateModelFile(const PrivateModelFile&) = delete;
    PrivateModelFile& operator=(const PrivateModelFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// On failure the partial output is deleted before returning false, so that a second attempt does
// not start on top of what the first left behind.
bool compileAndScramble(const std::string& model, const std::string& compiled) {
    try {
        ZavaVidImplCoreML::CompileModel(model, compiled);
        if (FileUtils::ObfuscateDirectoryRecursive(compiled))
            return true;
    } catch (...) {
        // Either step failing fails the attempt; the caller tries again or reports it.
    }
    FileUtils::DeletePathRecursive(compiled);
    return false;
}
}  // namespace

bool PlatformSpecifics::DoesSupport(Backend::Type type) {
    if (type == Backend::CoreML)
        return quor::coreml::IsAvailable();
    return false;  // MACE, SNPE and Hexagon are not built on this platform
}

CoreMLVersion PlatformSpecifics::GetCoreMLVersion() {
    return static_cast<CoreMLVersion>(quor::coreml::SpecificationVersion());
}

// The path is not stored and no exception is thrown; the call has no effect beyond the log entry.
void PlatformSpecifics::SetAppSpecificDynamicLibrariesPath(const std::string& path) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, "src/ZavaVid/PlatformSpecifics", "SetAppSpecificDynamicLibrariesPath", __LINE__,
                    "Tried to set dynamic lib path on apple device");
}

std::string PlatformSpecifics::GetSupportedHexagonNNLibraryVersion() {
    throw MethodNotImplemented(CLASS, "GetSupportedHexagonNNLibraryVersion");
}

void PlatformSpecifics::SetCoreMLConversion(CoreMLConversion conversion) {
    std::lock_guard<std::mutex> lock(g_conversionMutex);
    g_conversion = std::move(conversion);
}

std::string PlatformSpecifics::CompileCoreMLModelFromDarido(std::istream& stream, const ModelParams& params,
                                                            const std::string& directory, bool forceRecompile) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        throw InvalidArgumentException(CLASS, COMPILE, "Destination directory does not exist");
    const quor::coreml::SystemVersion system = quor::coreml::GetSystemVersion();

    // The key leaves the batch out, as the stored models always have.
    std::uint64_t key = HashModelStream(stream);
    HashModelInputsOutputs(key, params.m_modelInputs);
    HashModelInputsOutputs(key, params.m_modelOutputs);
    // The system version is part of the key, so a model stored under 17.1.0 is normally not picked
    // up under 17.1.1 but built again.
    for (int part : {system.major, system.minor, system.patch, 1})
        key = HashCombine(key, static_cast<std::uint64_t>(part));
    const std::string stem = directory + "/" + std::to_string(key);
    const std::string result = stem + ".coreml_compiled" + "_obfuscated";

    // Held until return, so the lookup, the work in the fixed temporary directory and the final
    // rename form one step under the lock obtained for this key.
    std::lock_guard<std::mutex> lock(Util::GetModelCompilationMutex(key));
    // A forced build removes the old directory first, because renaming onto a directory that is
    // not empty fails.
    if (forceRecompile)
        FileUtils::DeletePathRecursive(result);
    else if (std::filesystem::exists(std::filesystem::symlink_status(result, error)))
        return result;

    // Hashing reads the stream and may leave its fail bit set, in which case seekg would do
    // nothing; clear has to come first. The stream must be seekable.
    stream.clear();
    stream.seekg(0);
    // Fetched only after the lookup, so a stored model is returned even when no conversion is
    // installed.
    const CoreMLConversion convert = installedConversion();
    if (!convert)
        throw RuntimeException(CLASS, COMPILE, "No Core ML model conversion is installed");
    const PrivateModelFile model(stem + ".coreml_model");
    convert(stream, params, model.path(), GetCoreMLVersion());

    const std::string compiled = stem + ".tmp_coreml_compiled";
    // The second call runs only if the first returned false, which gives at most two attempts on
    // the same converted file.
    if (!compileAndScramble(model.path(), compiled) && !compileAndScramble(model.path(), compiled))
        throw RuntimeException(CLASS, COMPILE, "Unable to load model because of unknown error");
    // The final name appears only after compilation and scrambling have both succeeded, so a
    // failed build is not mistaken for a stored result.
    std::filesystem::rename(compiled, result, error);
    if (error) {
        FileUtils::DeletePathRecursive(compiled);
        throw RuntimeException(CLASS, COMPILE,
                               "Unable to compile model because failed to copy tmp folder to actual folder");
    }
    return result;
}

std::string PlatformSpecifics::CompileMACEModelFromDarido(std::istream&, const ModelParams&, const std::string&, bool) {
    throw MethodNotImplemented(CLASS, "CompileMACEModelFromDarido");
}

}  // namespace ZavaVid
