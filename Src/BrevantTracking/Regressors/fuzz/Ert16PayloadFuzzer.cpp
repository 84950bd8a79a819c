// The ERT16 payload reader over any bytes (the first byte picks plain or scrambled
// records for the nested objects). A model the reader accepts must process a shape of
// its mean shape's size without reading outside its storage.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Regressors/internal/Ert16Model.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace BV;
    if (size < 1)
        return 0;
    IO::MemoryStream stream(data + 1, static_cast<int>(size - 1));
    IO::BinaryFormatter formatter;
    formatter.setObfuscate((data[0] & 1) != 0);
    Ert16Regressor model;
    if (!model.onDeserialized(stream, formatter) || formatter.hasLastError())
        return 0;
    Detail::Ert16Fields const& f = Detail::ert16Model(model);
    std::size_t work = 0;
    for (Ert16Tree const& tree : f.forest)
        work += tree.nodes.size() + static_cast<std::size_t>(tree.leaves.rows()) * 8;
    if (f.meanShape.isNone() || f.meanShape.getLandmarkCount() > 512 || work > (1u << 20))
        return 0;
    static cv::Mat const picture(32, 32, CV_8UC1, cv::Scalar(90));
    static NnInterpolation const image = NnInterpolation(ImageCRef(picture), 0);
    Shape2D shape = f.meanShape;
    shape.transform2D() = {4, 0, 16, 16};
    ShapeRegressionContext context;
    model.process(image, shape, context);
    model.computeBinaryFeatures(image, shape);
    return 0;
}
