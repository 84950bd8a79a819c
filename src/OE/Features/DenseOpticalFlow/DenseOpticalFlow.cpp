/*
 * Feeds two image pyramids to the dense inverse search and keeps the two flow maps it fills.
 * Calculate wraps each level in a cv::Mat header, hands the lists to calcFlow and drops the
 * headers again, while flowX and flowY stay and go into the next call as its starting flow.
 */
#include "src/OE/Features/DenseOpticalFlow/DenseOpticalFlow.h"

#include <vector>

#include "src/OE/Features/DenseOpticalFlow/dis_flow.h"
#include "src/OE/Image/ImageOpenCV.h"

namespace OE {

class DenseOpticalFlowImpl {
public:
    explicit DenseOpticalFlowImpl(const DenseOpticalFlow::Parameters& p)
        : disFlow(cv::optflow::createOptFlow_DIS()), parameters(p) {
        // Patch size, stride and the other settings keep the values createOptFlow_DIS gives them.
        disFlow->setFinestScale(p.finestScale);
        disFlow->setGradientDescentIterations(p.gradientDescentIterations);
        disFlow->setVariationalRefinementIterations(p.variationalRefinementIterations);
    }
    // Belongs in the destructor only: once collectGarbage has run, calcFlow refuses to work.
    ~DenseOpticalFlowImpl() { disFlow->collectGarbage(); }

    void Calculate(const ImagePyramid& first, const ImagePyramid& second) {
        CV_Assert(first.numLevels > 0 && second.numLevels >= first.numLevels);
        // The headers go when the call ends, refused or not, so nothing is left behind
        // for the next; the lists' storage stays, so a steady frame allocates nothing.
        struct ClearLevels {
            std::vector<cv::Mat>& a;
            std::vector<cv::Mat>& b;
            ~ClearLevels() {
                a.clear();
                b.clear();
            }
        } clearLevels{levels0, levels1};
        levels0.reserve(static_cast<std::size_t>(first.numLevels));
        // Sized by the first pyramid, since further levels of the second are not passed on.
        levels1.reserve(static_cast<std::size_t>(first.numLevels));
        for (int i = 0; i < first.numLevels; ++i) {
            levels0.push_back(OpenCVImage(first.GetLevelImage(i)));
            levels1.push_back(OpenCVImage(second.GetLevelImage(i)));
        }
        disFlow->calcFlow(levels0, levels1, flowX, flowY);
    }

    cv::Ptr<cv::optflow::DISOpticalFlow> disFlow;
    cv::Mat flowX;
    cv::Mat flowY;
    std::vector<cv::Mat> levels0, levels1;
    DenseOpticalFlow::Parameters parameters;
};

DenseOpticalFlow::DenseOpticalFlow(const Parameters& parameters)
    : impl_(std::make_unique<DenseOpticalFlowImpl>(parameters)) {}

DenseOpticalFlow::~DenseOpticalFlow() = default;

void DenseOpticalFlow::Calculate(const ImagePyramid& first, const ImagePyramid& second) {
    impl_->Calculate(first, second);
}

// The reference stays valid as long as this object lives, but the next Calculate overwrites the
// values behind it.
cv::Mat& DenseOpticalFlow::GetFlowX() { return impl_->flowX; }
cv::Mat& DenseOpticalFlow::GetFlowY() { return impl_->flowY; }

}  // namespace OE
