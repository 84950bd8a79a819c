#pragma once
// How a small image patch moved between two frames: a descriptor is the spectrum of the
// patch's windowed intensity gradients, smoothed and normalised to energy N²; the flow is
// the soft peak of the two descriptors' normalised cross-correlation. With log-polar
// sampling the peak gives the change of scale (dx) and of rotation (dy).

#include <complex>
#include <vector>

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Math/SimilarityTransform.h"

namespace BV {

enum class CoordinateSystem : int { Cartesian = 0, LogPolar = 1 };

class PhaseCorrelationSparseFlow : public Object {
    BV_OBJECT_HANDLE(PhaseCorrelationSparseFlow, Object)

public:
    struct Descriptor {
        // Where the patch was taken: local (x, y) ↦ (a·x − b·y + tx, b·x + a·y + ty).
        SimilarityTransform2D<float> transform;
        CoordinateSystem system = CoordinateSystem::Cartesian;
        // N × N, bit-reversed frequency order in both dimensions; empty for a system
        // that is neither of the two (or a flow of size 0).
        std::vector<std::complex<float>> data;
    };

    // B relative to A, in B's frame: Cartesian in image pixels rotated like B; log-polar
    // dx = ln(scale), dy = angle in radians. Variances stay in grid samples for log-polar.
    struct FlowEstimate {
        float covXY = 0;
        float varX = 0;
        float varY = 0;
        float dx = 0;
        float dy = 0;
        float confidence = 0;
    };

    // Size 0: descriptors without data.
    PhaseCorrelationSparseFlow();
    // Throws std::invalid_argument for a size that is not a power of two from 2 to 1024.
    PhaseCorrelationSparseFlow(int size, float windowSigma, float filterSigma);

    Descriptor at(SimilarityTransform2D<float> const& transform, ImageDecorator const& image,
                  CoordinateSystem system) const;
    // Throws std::invalid_argument when either descriptor has no data of this size.
    // The first form reuses a's storage.
    FlowEstimate flow(Descriptor&& a, Descriptor const& b) const;
    FlowEstimate flow(Descriptor const& a, Descriptor const& b) const;

    // uint16 version 0, zigzag varint N, float32 σw, float32 σf; tables rebuilt on read.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
