#pragma once
// Fixtures of the regressor tests: payload round trips, synthetic pictures with a bright
// patch, shapes, and small ERT16 models made with the package's own builder.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/BarycentricPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"

namespace BV::Testing {

// The object's own payload (no record around it).
std::string payloadOf(Object const& object);
// Reads a payload into `into`; false when the reader refuses it.
bool readPayload(std::string const& bytes, Object& into);
// A whole record through the binary formatter and back; none when refused.
Object roundTrip(Object const& object);
std::string bytesOf(void const* data, std::size_t size);
template <class T>
std::string bytesOf(T const& value) {
    return bytesOf(&value, sizeof(T));
}

// A barycentric encoding of these entries, read from a payload of the current layout
// (weights rounded to half precision); none when it cannot be written so.
BarycentricPointEncoding barycentricEncoding(std::vector<BarycentricEntry> const& entries);

// A dark picture with a bright square of `side` pixels centred on `centre`.
cv::Mat patchPicture(int width, int height, Point<float> centre, int side);
// A nearest-pixel decorator that keeps the picture alive.
NnInterpolation decoratorOver(cv::Mat const& picture);

Shape2D shapeOf(std::vector<Point<float>> const& local, SimilarityTransform2D<float> transform = {});

// Five landmarks (square corners and centre, local ±1) placed by `transform`.
Shape2D squareShape(SimilarityTransform2D<float> transform);

// A tree of these nodes whose leaf k outputs rows[k] (`cols` units; missing units 0).
Ert16Tree ert16Tree(std::vector<Ert16Node> nodes, std::vector<std::vector<short>> const& rows, int cols);

// The patch model: features sample the face centre and 1.5 units to its right; a
// depth-1 tree moves every landmark by +1 local unit in x when the right sample is the
// brighter, and reports a raw confidence of 80 (patch at the centre) or 40.
Ert16Regressor patchModel(int version = Ert16Limits::DEFAULT_VERSION);

// A model whose feature vector is [0, features...] (constant shape features), no image
// samples, the given forest and a units transform of `unitsCols` columns that maps
// unit c onto the x of landmark 0 with weight 1 (and nothing else).
Ert16Regressor constantFeatureModel(std::vector<float> const& features, std::vector<Ert16Tree> forest, int unitsCols,
                                    int landmarks = 3);

}  // namespace BV::Testing
