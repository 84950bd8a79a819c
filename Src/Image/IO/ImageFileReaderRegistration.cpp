/*
 * Connects the engine's image-file entry to the loader. Start-up registers a reader made of two
 * callbacks, one for whole images and one for sizes only, and both turn exceptions into empty
 * results, so callers test the result instead of catching.
 */
#include "Src/Image/IO/internal/ImageFileReaderRegistration.h"

#include "Src/Common/LibraryStartUp.h"
#include "Src/Image/IO/ImageLoader.h"
#include "Src/Image/ImageLoading.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::ImageIO {

ImageLoading::ImageFileReader imageLoaderFileReader() {
    ImageLoading::ImageFileReader reader;
    reader.load = [](const std::string& path, bool flipVertically) -> std::shared_ptr<ImageObjC> {
        try {
            // Refuses blocks kept compressed for the GPU: those go to the texture loader.
            auto result = std::make_shared<ImageObjC>(path, false, false);
            if (flipVertically)
                result->flipVertically();
            return result;
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    // Parses the header without allocating or decoding pixels. A missing file, an unknown format
    // and an image over the size limit all end as nullopt.
    reader.readHeader = [](const std::string& path) -> std::optional<ImageLoading::ImageHeader> {
        try {
            Loader loader(path, false, false);
            if (!loader.readImageHeader())
                return std::nullopt;
            const Decoder::HeaderInfo header = loader.getHeaderInfo();
            ImageLoading::ImageHeader result;
            // The casts keep the value because readImageHeader refuses sizes above 0x7FFFFFFF.
            result.width = static_cast<int>(header.width);
            result.height = static_cast<int>(header.height);
            return result;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return reader;
}

}  // namespace BV::ImageIO

namespace {
bool registerPlugins() {
    BV::ImageLoading::registerImageFileReader(BV::ImageIO::imageLoaderFileReader());
    return true;
}
}  // namespace

namespace BV::StartUp {

// vistrel_image_io's initialiser, called by the start-up of every program that links it.
void initialiseImageIO() {
    // Registration comes first, so the reader is in place when the library is reported as
    // initialised.
    registerPlugins();
    libraryInitialised("vistrel_image_io");
}

}  // namespace BV::StartUp
