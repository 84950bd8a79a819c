#pragma once
// Converts a neural model once per identity (model file and tensors) for
// another inference back end, in the background or on the caller's thread,
// and remembers each outcome for polling. Convert and GetStatus come from
// one owning thread; tasks and callbacks run on the converter's pool of 2.
// Destruction never waits for conversions: queued ones then fail (status 2).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/ModelParams.h"

namespace OE {
class File;
}

namespace OE::Utility {

enum class ConversionStatus : std::uint8_t { NotRequested = 0, InProgress = 1, Failed = 2, Converted = 3 };

// What the converter asks of the model manager: one blocking load. The
// default is ZavaVid::ModelManager on the converter's directory.
class IModelLoader {
public:
    virtual ~IModelLoader() = default;
    virtual ZavaVid::ModelManager::LoadResult Load(std::shared_ptr<ZavaVid::ModelManager::LoadingParams> params) = 0;
};
using ModelLoaderFactory = std::function<std::unique_ptr<IModelLoader>(const std::string& directory)>;

class ZavaVidModelConverter {
public:
    // Identity: the model file's Identifier and modelParams; back end,
    // options and flags are not part of it.
    struct Params {
        Params(ZavaVid::ModelParams modelParams, ZavaVid::Backend::Type backend, std::shared_ptr<File> modelFile,
               int flags, ZavaVid::Options options);

        bool operator<(const Params& other) const;

        ZavaVid::ModelParams modelParams;
        ZavaVid::Backend::Type backend;
        std::shared_ptr<File> modelFile;
        ZavaVid::Options options;
        // Bit 0: load; else bit 1: load and warm up; else convert only.
        int flags = 0;
    };

    using Callback = std::function<void(const std::string& path, std::unique_ptr<ZavaVid::ZavaVid> network,
                                        const Params& params, ConversionStatus status)>;

    ZavaVidModelConverter(const std::string& directory, bool asynchronous, ModelLoaderFactory loaders = {});
    ~ZavaVidModelConverter();
    ZavaVidModelConverter(const ZavaVidModelConverter&) = delete;
    ZavaVidModelConverter& operator=(const ZavaVidModelConverter&) = delete;

    // Does nothing for Params already started (also after a failure).
    // Throws std::runtime_error for a back end without model conversion.
    // An exception from the callback is not seen here (also when synchronous):
    // every later GetStatus for these Params rethrows it.
    void Convert(const Params& params, Callback callback);
    ConversionStatus GetStatus(const Params& params) const;
    // Throws std::out_of_range("map::at:  key not found") before a success.
    const std::string& GetConvertedModelFilePath(const Params& params) const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace OE::Utility
