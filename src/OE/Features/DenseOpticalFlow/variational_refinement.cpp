/*
 * Refines a flow between two single-channel images by solving for a correction (du, dv) per pixel.
 * calcUV warps the second image by the input flow and takes the derivatives once; then it
 * repeatedly builds a 2x2 system per pixel from a data term and a smoothness term, relaxes the
 * systems by red-black SOR and adds the correction to the input flow. Images are stored as two
 * half-width matrices, one per checkerboard colour. A pixel's four neighbours have the other
 * colour, so the rows of one colour can be updated in parallel with the same result for any thread
 * count.
 */
#include "src/OE/Features/DenseOpticalFlow/variational_refinement.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace cv::optflow {
namespace {

namespace VariationalConstants {
// Its square, 0.01, is added to the gradient norms before dividing and to the diagonals of the
// systems, so neither divisor can reach 0 on a textureless image.
constexpr float ZETA = 0.1f;
// Its square sits under the roots of the robust weights and caps them: with alpha 20 a smoothness
// weight is at most 10 / 0.001 = 10000.
constexpr float EPSILON = 0.001f;
}  // namespace VariationalConstants

// The per-pixel formulas are written once over a "lane": one float for the
// tail of a run, four packed floats for its body. Packed square root and
// division are exact, so both lanes give the same bits.
struct ScalarLane {
    using V = float;
    static V load(const float* p) { return *p; }
    static void store(float* p, V v) { *p = v; }
    static V all(float x) { return x; }
    static V root(V x) { return std::sqrt(x); }
};

#if CV_SIMD128
struct PackedLane {
    using V = v_float32x4;
    static constexpr int WIDTH = 4;
    // v_load and v_store accept unaligned addresses, which is needed because runs start at column
    // 1 of a matrix row.
    static V load(const float* p) { return v_load(p); }
    static void store(float* p, V v) { v_store(p, v); }
    static V all(float x) { return v_setall_f32(x); }
    static V root(V x) { return v_sqrt(x); }
};
#endif

// Runs kernel over elements [0, n) of a run: packed first, then the tail.
template <class Kernel>
void forRun(int n, Kernel&& kernel) {
    // For n = 10 the packed loop handles elements 0..3 and 4..7 and the scalar loop handles 8 and
    // 9. A packed step is taken only when four elements are left, so the frame cell after a run is
    // never overwritten.
    int i = 0;
#if CV_SIMD128
    for (; i + PackedLane::WIDTH <= n; i += PackedLane::WIDTH)
        kernel.template operator()<PackedLane>(i);
#endif
    for (; i < n; ++i)
        kernel.template operator()<ScalarLane>(i);
}

// Pixel (r, c) is red when r + c is even; RED and BLACK index the colours.
constexpr int RED = 0;
constexpr int BLACK = 1;

}  // namespace

// The working buffers are members that persist between calls, so a call at the same size allocates
// no new matrices for them. For the same reason one instance can serve only one call at a time.
class VariationalRefinementImpl final : public VariationalRefinement {
public:
    ~VariationalRefinementImpl() override { collectGarbage(); }

    void calc(InputArray I0, InputArray I1, InputOutputArray flow) override {
        // These checks repeat those of calcUV so that a refusal names calc and the packed flow,
        // and happens before the flow is split.
        CV_Assert(!I0.empty() && I0.channels() == 1);
        CV_Assert(!I1.empty() && I1.channels() == 1);
        CV_Assert(I0.sameSize(I1));
        CV_Assert((I0.depth() == CV_8U && I1.depth() == CV_8U) || (I0.depth() == CV_32F && I1.depth() == CV_32F));
        CV_Assert(!flow.empty() && flow.depth() == CV_32F && flow.channels() == 2);
        CV_Assert(I0.sameSize(flow));
        Mat planes[2];
        // split copies the channels into new matrices. calcUV then refines those in place, and
        // only a completed run is merged back, so an exception on the way leaves the caller's flow
        // as it was.
        split(flow.getMat(), planes);
        calcUV(I0, I1, planes[0], planes[1]);
        merge(planes, 2, flow);
    }

    void calcUV(InputArray I0, InputArray I1, InputOutputArray flow_u, InputOutputArray flow_v) override {
        CV_Assert(!I0.empty() && I0.channels() == 1);
        CV_Assert(!I1.empty() && I1.channels() == 1);
        CV_Assert(I0.sameSize(I1));
        CV_Assert((I0.depth() == CV_8U && I1.depth() == CV_8U) || (I0.depth() == CV_32F && I1.depth() == CV_32F));
        CV_Assert(!flow_u.empty() && flow_u.depth() == CV_32F && flow_u.channels() == 1);
        CV_Assert(!flow_v.empty() && flow_v.depth() == CV_32F && flow_v.channels() == 1);
        CV_Assert(I0.sameSize(flow_u));
        CV_Assert(flow_u.sameSize(flow_v));

        // Read on each call, so a changed thread count takes effect at the next refinement. It
        // sets how the rows are divided, not the result.
        nstripes_ = std::max(1, getNumThreads());
        const Mat i0 = I0.getMat(), i1 = I1.getMat();
        // These headers point at the caller's own maps. They are only read until the two merges at
        // the end.
        Mat u = flow_u.getMat(), v = flow_v.getMat();
        prepareBuffers(i0, i1, u, v);

        // U_ and V_ keep the input flow for the whole call, as the images are linearised around
        // it. u_ and v_ hold the current estimate, U_ + du_, from which the smoothness weights are
        // taken.
        splitCheckerboard(U_, u);
        splitCheckerboard(V_, v);
        U_.red.copyTo(u_.red);
        U_.black.copyTo(u_.black);
        V_.red.copyTo(v_.red);
        V_.black.copyTo(v_.black);
        // Clearing the whole matrices also clears the frame. The sweeps never write the frame, so
        // a neighbour beyond the border contributes 0 to the sums in sorRow.
        for (RedBlackBuffer* d : {&du_, &dv_}) {
            d->red.setTo(0.0f);
            d->black.setTo(0.0f);
        }

        const int H = i0.rows;
        // Each iteration recomputes the robust weights from the latest increments and solves
        // again. du_ and dv_ are not reset in between, so a solve continues from the previous one.
        // With a count of 0 the input flow comes back unchanged.
        for (int iteration = 0; iteration < fixedPointIterations_; ++iteration) {
            // Must run first: it stores into the systems, wiping the last iteration's values and
            // reciprocals, whereas the smoothness passes add to them.
            for (int colour : {RED, BLACK})
                parallel_for_(Range(0, nstripes_), ComputeDataTerm_ParBody(*this, nstripes_, H, colour));
            // Computes the weights w_ that the vertical pass also uses, so the two passes cannot
            // be swapped.
            for (int colour : {RED, BLACK})
                parallel_for_(Range(0, nstripes_), ComputeSmoothnessTermHorPass_ParBody(*this, nstripes_, H, colour));
            // The last image row has no pixel below it, hence H - 1 rows. For an image of height 1
            // that makes the stripes empty.
            for (int colour : {RED, BLACK})
                parallel_for_(Range(0, nstripes_),
                              ComputeSmoothnessTermVertPass_ParBody(*this, nstripes_, H - 1, colour));
            // The systems are complete: SOR divides by their diagonals in every sweep.
            for (int colour : {RED, BLACK})
                parallel_for_(Range(0, nstripes_), InvertDiagonal_ParBody(*this, nstripes_, H, colour));
            // Black is updated after red and already sees the new red values of the same sweep.
            for (int sor = 0; sor < sorIterations_; ++sor)
                for (int colour : {RED, BLACK})
                    parallel_for_(Range(0, nstripes_), RedBlackSOR_ParBody(*this, nstripes_, H, colour));
            // The sum covers the frame cells too, but there du_ is 0 and the input flow's border
            // values would come back. The border update below replaces them with the new estimate.
            add(U_.red, du_.red, u_.red);
            add(U_.black, du_.black, u_.black);
            add(V_.red, dv_.red, v_.red);
            add(V_.black, dv_.black, v_.black);
            updateRepeatedBorders(u_);
            updateRepeatedBorders(v_);
        }
        // The first write to the caller's maps, after all work has succeeded.
        mergeCheckerboard(u, u_);
        mergeCheckerboard(v, v_);
    }

    void collectGarbage() override {
        // The next calcUV allocates the buffers again through prepareBuffers; I1f_ and warped_ are
        // sized by convertTo and remap. The iteration counts and weights set by the caller are
        // kept.
        for (Mat* m : {&Ix_, &Iy_, &Iz_, &Ixx_, &Ixy_, &Iyy_, &Ixz_, &Iyz_, &mapX_, &mapY_, &I1f_, &warped_, &average_})
            m->release();
        for (RedBlackBuffer* b :
             {&Ix_rb_, &Iy_rb_, &Iz_rb_, &Ixx_rb_, &Ixy_rb_, &Iyy_rb_, &Ixz_rb_, &Iyz_rb_, &A11_, &A12_,
              &A22_,   &b1_,    &b2_,    &w_,      &u_,      &v_,      &du_,     &dv_,     &U_,   &V_})
            b->release();
    }

    int getFixedPointIterations() const override { return fixedPointIterations_; }
    void setFixedPointIterations(int val) override { fixedPointIterations_ = val; }
    int getSorIterations() const override { return sorIterations_; }
    void setSorIterations(int val) override { sorIterations_ = val; }
    float getOmega() const override { return omega_; }
    void setOmega(float val) override { omega_ = val; }
    float getAlpha() const override { return alpha_; }
    void setAlpha(float val) override { alpha_ = val; }
    float getDelta() const override { return delta_; }
    void setDelta(float val) override { delta_ = val; }
    float getGamma() const override { return gamma_; }
    void setGamma(float val) override { gamma_ = val; }

private:
    // One image in red-black form: each colour's pixels of image row r sit
    // contiguously from column 1 of matrix row r + 1, framed by cells that
    // repeat the nearest image pixel, so every neighbour is at a fixed offset
    // in the other colour's matrix and no pass tests for the image border.
    struct RedBlackBuffer {
        Mat red, black;
        // Run lengths: red of even rows / black of odd rows, and the other two.
        int longRun = 0, shortRun = 0;

        // Mat::create keeps the existing memory when size and type match, and does not clear it,
        // so buffers that need zeros are set explicitly elsewhere.
        void create(Size size) {
            // Rounded up for odd widths: width 5 has even columns 0, 2, 4 and odd columns 1, 3,
            // giving runs of 3 and 2. Both matrices get half + 2 columns, since the longer run
            // alternates between the colours from row to row.
            const int half = (size.width + 1) / 2;
            red.create(size.height + 2, half + 2, CV_32F);
            black.create(size.height + 2, half + 2, CV_32F);
            longRun = half;
            shortRun = size.width - half;
        }
        void release() {
            red.release();
            black.release();
        }
        Mat& of(int colour) { return colour == RED ? red : black; }
        // Run length of the colour's pixels in image row r.
        int run(int r, int colour) const { return ((r + colour) & 1) == 0 ? longRun : shortRun; }
    };

    // 1 when the colour's pixels in image row r sit at odd image columns.
    static int parity(int r, int colour) { return (r + colour) & 1; }

    using Operation = void (VariationalRefinementImpl::*)(void*, void*, void*);

    // Runs operation i on operand triple i for each index of its range.
    struct ParallelOp_ParBody : public ParallelLoopBody {
        VariationalRefinementImpl* owner;
        std::vector<Operation> ops;
        // Untyped because an operand may be a Mat or a RedBlackBuffer; the operation casts it
        // back. The three lists and ops must have equal length and matching types, as nothing
        // checks them.
        std::vector<void*> op1s, op2s, op3s;

        ParallelOp_ParBody(VariationalRefinementImpl& o, std::vector<Operation> operations, std::vector<void*> first,
                           std::vector<void*> second, std::vector<void*> third)
            : owner(&o),
              ops(std::move(operations)),
              op1s(std::move(first)),
              op2s(std::move(second)),
              op3s(std::move(third)) {}
        // Operations of one batch may run at the same time, so none may write what another in the
        // batch reads or writes.
        void operator()(const Range& range) const override {
            for (int i = range.start; i < range.end; ++i) {
                const auto k = static_cast<std::size_t>(i);
                (owner->*ops[k])(op1s[k], op2s[k], op3s[k]);
            }
        }
    };

    // Common frame of the passes: stripe s covers rows [s·size, (s+1)·size)
    // of the h rows, clipped to h.
    struct StripedPass : public ParallelLoopBody {
        VariationalRefinementImpl* var;
        // The stripe size is rounded up so the stripes cover all rows: 10 rows in 4 stripes give
        // size 3 and the ranges 0..2, 3..5, 6..8 and 9.
        int nstripes, stripe_sz, h, colour;

        StripedPass(VariationalRefinementImpl& owner, int stripes, int rows, int c)
            : var(&owner), nstripes(stripes), stripe_sz((rows + stripes - 1) / stripes), h(rows), colour(c) {}
        template <class Rows>
        void forStripes(const Range& range, Rows&& rows) const {
            for (int s = range.start; s < range.end; ++s) {
                // With more stripes than rows the start is clipped as well: 3 rows in 8 stripes
                // leave stripes 3 to 7 empty instead of out of range.
                const int start = std::min(s * stripe_sz, h);
                const int end = std::min((s + 1) * stripe_sz, h);
                for (int r = start; r < end; ++r)
                    rows(r);
            }
        }
    };

    // A pass handles one colour, and parallel_for_ returns only when its stripes are done, so red
    // work is finished before black starts. Within a pass no two rows write the same run, which is
    // why the stripes need no locks.
    struct ComputeDataTerm_ParBody : public StripedPass {
        using StripedPass::StripedPass;
        void operator()(const Range& range) const override {
            forStripes(range, [this](int r) { var->dataTermRow(r, colour); });
        }
    };
    struct ComputeSmoothnessTermHorPass_ParBody : public StripedPass {
        using StripedPass::StripedPass;
        void operator()(const Range& range) const override {
            forStripes(range, [this](int r) { var->horizontalSmoothnessRow(r, colour); });
        }
    };
    struct ComputeSmoothnessTermVertPass_ParBody : public StripedPass {
        using StripedPass::StripedPass;
        void operator()(const Range& range) const override {
            forStripes(range, [this](int r) { var->verticalSmoothnessRow(r, colour); });
        }
    };
    struct InvertDiagonal_ParBody : public StripedPass {
        using StripedPass::StripedPass;
        void operator()(const Range& range) const override {
            forStripes(range, [this](int r) { var->invertDiagonalRow(r, colour); });
        }
    };
    struct RedBlackSOR_ParBody : public StripedPass {
        using StripedPass::StripedPass;
        void operator()(const Range& range) const override {
            forStripes(range, [this](int r) { var->sorRow(r, colour); });
        }
    };

    // Sizes the buffers, warps the second image and fills the derivatives. The batches depend on
    // one another in sequence: the warp feeds the average and the difference, those feed the first
    // derivatives, and these feed the second ones.
    void prepareBuffers(const Mat& I0, const Mat& I1, const Mat& flowU, const Mat& flowV) {
        const Size size = I0.size();
        for (RedBlackBuffer* b :
             {&Ix_rb_, &Iy_rb_, &Iz_rb_, &Ixx_rb_, &Ixy_rb_, &Iyy_rb_, &Ixz_rb_, &Iyz_rb_, &A11_, &A12_,
              &A22_,   &b1_,    &b2_,    &w_,      &u_,      &v_,      &du_,     &dv_,     &U_,   &V_})
            b->create(size);
        for (Mat* m : {&Ix_, &Iy_, &Iz_, &Ixx_, &Ixy_, &Iyy_, &Ixz_, &Iyz_, &mapX_, &mapY_, &average_})
            m->create(size, CV_32F);
        // The frame of w_ has to be 0, because sorRow reads it as the weight of the left and top
        // neighbours of border pixels. Later passes write only the runs, so the zeros last through
        // the call.
        w_.red.setTo(0.0f);
        w_.black.setTo(0.0f);

        I1.convertTo(I1f_, CV_32F);
        // The warp uses the input flow and happens once per call; the fixed-point iterations
        // change the increments, not the sampled image.
        warpImage(flowU, flowV);

        // A non-const header on the same pixels, since the operand lists hold plain void pointers.
        // It outlives the batch because parallel_for_ waits for it.
        Mat i0 = I0;
        parallel_for_(
            Range(0, 2),
            ParallelOp_ParBody(*this, {&VariationalRefinementImpl::averageOp, &VariationalRefinementImpl::subtractOp},
                               {&i0, &warped_}, {&warped_, &i0}, {&average_, &Iz_}));
        // Iz_ is the warped second image minus the first, so it is positive where the second image
        // is brighter.
        splitCheckerboard(Iz_rb_, Iz_);

        const Operation horiz = &VariationalRefinementImpl::gradHorizAndSplitOp;
        const Operation vert = &VariationalRefinementImpl::gradVertAndSplitOp;
        // The spatial gradients come from the mean of both images, Ixz_ and Iyz_ from their
        // difference. Besides the full image, which the next batch needs, each operation writes
        // the red-black form.
        parallel_for_(Range(0, 4),
                      ParallelOp_ParBody(*this, {horiz, vert, horiz, vert}, {&average_, &average_, &Iz_, &Iz_},
                                         {&Ix_, &Iy_, &Ixz_, &Iyz_}, {&Ix_rb_, &Iy_rb_, &Ixz_rb_, &Iyz_rb_}));
        // Reads Ix_ and Iy_, so it has to be a batch of its own after the one that writes them.
        parallel_for_(Range(0, 3), ParallelOp_ParBody(*this, {horiz, vert, vert}, {&Ix_, &Ix_, &Iy_},
                                                      {&Ixx_, &Ixy_, &Iyy_}, {&Ixx_rb_, &Ixy_rb_, &Iyy_rb_}));
    }

    // The second image sampled at (c + U, r + V): bilinear, replicated borders.
    void warpImage(const Mat& flowU, const Mat& flowV) {
        for (int r = 0; r < flowU.rows; ++r) {
            const float* fu = flowU.ptr<float>(r);
            const float* fv = flowV.ptr<float>(r);
            float* mx = mapX_.ptr<float>(r);
            float* my = mapY_.ptr<float>(r);
            const float row = static_cast<float>(r);
            for (int c = 0; c < flowU.cols; ++c) {
                mx[c] = static_cast<float>(c) + fu[c];
                my[c] = row + fv[c];
            }
        }
        remap(I1f_, warped_, mapX_, mapY_, INTER_LINEAR, BORDER_REPLICATE);
    }

    void averageOp(void* src1, void* src2, void* dst) {
        addWeighted(*static_cast<Mat*>(src1), 0.5, *static_cast<Mat*>(src2), 0.5, 0.0, *static_cast<Mat*>(dst), CV_32F);
    }
    void subtractOp(void* src1, void* src2, void* dst) {
        subtract(*static_cast<Mat*>(src1), *static_cast<Mat*>(src2), *static_cast<Mat*>(dst), noArray(), CV_32F);
    }
    void gradHorizAndSplitOp(void* src, void* dst, void* split) {
        Mat& out = *static_cast<Mat*>(dst);
        // With aperture 1 Sobel subtracts the left neighbour from the right one without smoothing
        // or scaling: the values 10, 20, 40 give 30 at the middle pixel.
        Sobel(*static_cast<Mat*>(src), out, CV_32F, 1, 0, 1, 1.0, 0.0, BORDER_REPLICATE);
        splitCheckerboard(*static_cast<RedBlackBuffer*>(split), out);
    }
    void gradVertAndSplitOp(void* src, void* dst, void* split) {
        Mat& out = *static_cast<Mat*>(dst);
        Sobel(*static_cast<Mat*>(src), out, CV_32F, 0, 1, 1, 1.0, 0.0, BORDER_REPLICATE);
        splitCheckerboard(*static_cast<RedBlackBuffer*>(split), out);
    }

    // Copies the top and bottom frame rows: each colour's row 0 and row H + 1
    // stand for image rows -1 and H, i.e. image rows 0 and H - 1.
    static void copyFrameRows(RedBlackBuffer& dst) {
        // The colours swap because the column parity of a colour flips from row to row: red in
        // image row -1 covers the odd columns, and the pixels right below those in row 0 are
        // black.
        const int last = dst.red.rows - 1;
        dst.black.row(last - 1).copyTo(dst.red.row(last));
        dst.red.row(last - 1).copyTo(dst.black.row(last));
        dst.black.row(1).copyTo(dst.red.row(0));
        dst.red.row(1).copyTo(dst.black.row(0));
    }

    static void splitCheckerboard(RedBlackBuffer& dst, const Mat& src) {
        const int W = src.cols;
        // One past the longer run. This frame cell is the right neighbour of the last pixel when
        // the width is even.
        const int lastColumn = (W + 1) / 2 + 1;
        for (int r = 0; r < src.rows; ++r) {
            const float* in = src.ptr<float>(r);
            // `even` holds the row's even image columns, `odd` the others.
            float* even = dst.of(parity(r, RED) == 0 ? RED : BLACK).ptr<float>(r + 1);
            float* odd = dst.of(parity(r, RED) == 0 ? BLACK : RED).ptr<float>(r + 1);
            for (int c = 0; c + 1 < W; c += 2) {
                even[c / 2 + 1] = in[c];
                odd[c / 2 + 1] = in[c + 1];
            }
            // An odd width leaves one even column over. For W = 5, column 4 goes to even[3], and
            // odd[3], just past the shorter run, repeats it as the right neighbour of column 4.
            if (W % 2 == 1) {
                even[W / 2 + 1] = in[W - 1];
                odd[W / 2 + 1] = in[W - 1];
            }
            // Column 0 lies left of the run and repeats the first pixel, so a difference taken
            // across the image border is 0.
            even[0] = odd[0] = in[0];
            even[lastColumn] = odd[lastColumn] = in[W - 1];
        }
        copyFrameRows(dst);
    }

    static void updateRepeatedBorders(RedBlackBuffer& dst) {
        const int rows = dst.red.rows - 2;
        const int W = dst.longRun + dst.shortRun;
        for (int r = 0; r < rows; ++r) {
            float* even = dst.of(parity(r, RED) == 0 ? RED : BLACK).ptr<float>(r + 1);
            float* odd = dst.of(parity(r, RED) == 0 ? BLACK : RED).ptr<float>(r + 1);
            // Only the frame cells that a neighbour offset can reach are refreshed. The pixel left
            // of image column 0 would have an odd column, so it belongs to the odd run.
            odd[0] = even[1];
            // The last image column is even for an odd width, so its right neighbour is looked up
            // in the odd run, and the other way round for an even width. Width 5 sets odd[3] from
            // even[3]; width 6 sets even[4] from odd[3].
            if (W % 2 == 1)
                odd[dst.shortRun + 1] = even[dst.longRun];
            else
                even[dst.longRun + 1] = odd[dst.shortRun];
        }
        copyFrameRows(dst);
    }

    static void mergeCheckerboard(Mat& dst, RedBlackBuffer& src) {
        const int W = dst.cols;
        for (int r = 0; r < dst.rows; ++r) {
            float* out = dst.ptr<float>(r);
            const float* even = src.of(parity(r, RED) == 0 ? RED : BLACK).ptr<float>(r + 1);
            const float* odd = src.of(parity(r, RED) == 0 ? BLACK : RED).ptr<float>(r + 1);
            // Columns 2k and 2k + 1 both sit at matrix column k + 1, each in its own colour's
            // matrix.
            for (int c = 0; c < W; ++c)
                out[c] = (c % 2 == 0 ? even : odd)[c / 2 + 1];
        }
    }

    // Run element k of image row r sits at column k + 1 of matrix row r + 1;
    // this is the pointer to element 0 of that run.
    static float* runOf(RedBlackBuffer& b, int colour, int r) { return b.of(colour).ptr<float>(r + 1) + 1; }

    // Starts the systems from brightness and gradient constancy at the current increments. It
    // reads and writes only the colour's own run of row r, so rows do not affect one another.
    void dataTermRow(int r, int colour) {
        const float* Ix = runOf(Ix_rb_, colour, r);
        const float* Iy = runOf(Iy_rb_, colour, r);
        const float* Iz = runOf(Iz_rb_, colour, r);
        const float* Ixx = runOf(Ixx_rb_, colour, r);
        const float* Ixy = runOf(Ixy_rb_, colour, r);
        const float* Iyy = runOf(Iyy_rb_, colour, r);
        const float* Ixz = runOf(Ixz_rb_, colour, r);
        const float* Iyz = runOf(Iyz_rb_, colour, r);
        const float* du = runOf(du_, colour, r);
        const float* dv = runOf(dv_, colour, r);
        float* A11 = runOf(A11_, colour, r);
        float* A12 = runOf(A12_, colour, r);
        float* A22 = runOf(A22_, colour, r);
        float* b1 = runOf(b1_, colour, r);
        float* b2 = runOf(b2_, colour, r);
        const float halfDelta = delta_ / 2.0f, halfGamma = gamma_ / 2.0f;
        const float zetaSquared = zeta_ * zeta_, epsilonSquared = epsilon_ * epsilon_;
        forRun(A11_.run(r, colour), [&]<class L>(int k) {
            using V = typename L::V;
            const V zeta2 = L::all(zetaSquared);
            const V eps2 = L::all(epsilonSquared);
            const V ix = L::load(Ix + k), iy = L::load(Iy + k), iz = L::load(Iz + k);
            const V ixx = L::load(Ixx + k), ixy = L::load(Ixy + k), iyy = L::load(Iyy + k);
            const V ixz = L::load(Ixz + k), iyz = L::load(Iyz + k);
            const V d_u = L::load(du + k), d_v = L::load(dv + k);

            const V one = L::all(1.0f);
            // Dividing by the squared gradient makes the residual roughly a distance in pixels, so
            // strong edges do not dominate merely by their contrast.
            const V rnc = one / (ix * ix + iy * iy + zeta2);
            // Brightness difference predicted for the current increments; it is 0 when they
            // explain the pixel fully.
            const V t = iz + ix * d_u + iy * d_v;
            // The weight falls as the residual grows, which limits the pull of occluded or badly
            // matched pixels. With ix = 10, iy = 0, iz = 5 and zero increments, rnc is about 0.01
            // and wc about 2.5 / 0.5 * 0.01 = 0.05.
            const V wc = L::all(halfDelta) / L::root(t * t * rnc + eps2) * rnc;
            // In that example a11 is about 5.01 and rhs1 about -2.5, so this term alone would give
            // du = -0.5, which cancels iz = 5. The added zeta2 keeps the diagonal positive even
            // where the gradients vanish.
            V a11 = wc * ix * ix + zeta2;
            V a12 = wc * ix * iy;
            V a22 = wc * iy * iy + zeta2;
            V rhs1 = L::all(0.0f) - wc * iz * ix;
            V rhs2 = L::all(0.0f) - wc * iz * iy;

            // Gradient constancy gives two residuals, one for the x derivative and one for the y
            // derivative. Each has its own normalisation, but they share one robust weight.
            const V rnx = one / (ixx * ixx + ixy * ixy + zeta2);
            const V rny = one / (iyy * iyy + ixy * ixy + zeta2);
            const V tx = ixz + ixx * d_u + ixy * d_v;
            const V ty = iyz + ixy * d_u + iyy * d_v;
            const V wg = L::all(halfGamma) / L::root(tx * tx * rnx + ty * ty * rny + eps2);
            const V gx = wg * rnx, gy = wg * rny;
            a11 = a11 + gx * ixx * ixx + gy * ixy * ixy;
            a12 = a12 + gx * ixx * ixy + gy * ixy * iyy;
            a22 = a22 + gx * ixy * ixy + gy * iyy * iyy;
            rhs1 = rhs1 - (gx * ixx * ixz + gy * ixy * iyz);
            rhs2 = rhs2 - (gx * ixy * ixz + gy * iyy * iyz);
            L::store(A11 + k, a11);
            L::store(A12 + k, a12);
            L::store(A22 + k, a22);
            L::store(b1 + k, rhs1);
            L::store(b2 + k, rhs2);
        });
    }

    // Adds the coupling of pixels p and q (weights w) to both systems, from
    // the input flow's differences: n elements.
    struct Coupling {
        // The first five are inputs: the weight, then the flow at p and at q. The b and A pointers
        // are updated in place, so p and q must lie in different runs, as pixels of opposite
        // colours do.
        const float *w, *Up, *Vp, *Uq, *Vq;
        float *b1p, *A11p, *b2p, *A22p, *b1q, *A11q, *b2q, *A22q;

        void apply(int n) const {
            forRun(n, [this]<class L>(int k) {
                using V = typename L::V;
                const V wp = L::load(w + k);
                // With w = 10, Up = 1 and Uq = 3 the term is 20: b1 of p gains 20 and b1 of q
                // loses 20, drawing the two flows together, while both diagonals grow by 10. The
                // part that depends on du of the neighbours is left to the sums in sorRow.
                const V eu = wp * (L::load(Uq + k) - L::load(Up + k));
                const V ev = wp * (L::load(Vq + k) - L::load(Vp + k));
                L::store(b1p + k, L::load(b1p + k) + eu);
                L::store(A11p + k, L::load(A11p + k) + wp);
                L::store(b2p + k, L::load(b2p + k) + ev);
                L::store(A22p + k, L::load(A22p + k) + wp);
                L::store(b1q + k, L::load(b1q + k) - eu);
                L::store(A11q + k, L::load(A11q + k) + wp);
                L::store(b2q + k, L::load(b2q + k) - ev);
                L::store(A22q + k, L::load(A22q + k) + wp);
            });
        }
    };

    // The neighbour's run pointers in the other colour: column `offset`
    // relative to the run's first element, on matrix row r + 1 + rowShift.
    static float* neighbourOf(RedBlackBuffer& b, int colour, int r, int rowShift, int offset) {
        // Horizontal neighbours depend on parity p. Element k lies at image column 2k + p, so its
        // right neighbour is element k + p of the other colour and its left neighbour element k +
        // p - 1; above and below the index stays k.
        return b.of(1 - colour).ptr<float>(r + 1 + rowShift) + 1 + offset;
    }

    // Computes the weight of each pixel in the run, then couples the pixel to its right neighbour.
    // A pixel's weight serves the links to its right and lower neighbours, so a link is added
    // once, from its left or upper end.
    void horizontalSmoothnessRow(int r, int colour) {
        const int p = parity(r, colour);
        const int n = w_.run(r, colour);
        const int W = w_.longRun + w_.shortRun;
        // The run ends with the row's last pixel when that pixel has its parity.
        const bool holdsLast = p == ((W - 1) & 1);
        const float* up = runOf(u_, colour, r);
        const float* vp = runOf(v_, colour, r);
        const float* uq = neighbourOf(u_, colour, r, 0, p);
        const float* vq = neighbourOf(v_, colour, r, 0, p);
        // The row below is only read, from u_ and v_, which no smoothness pass writes, so
        // neighbouring stripes do not interfere.
        const float* us = neighbourOf(u_, colour, r, 1, 0);
        const float* vs = neighbourOf(v_, colour, r, 1, 0);
        float* w = runOf(w_, colour, r);
        const float halfAlpha = alpha_ / 2.0f, epsilonSquared = epsilon_ * epsilon_;
        forRun(n, [&]<class L>(int k) {
            using V = typename L::V;
            const V u0 = L::load(up + k), v0 = L::load(vp + k);
            const V uxd = L::load(uq + k) - u0, uyd = L::load(us + k) - u0;
            const V vxd = L::load(vq + k) - v0, vyd = L::load(vs + k) - v0;
            // At the right and bottom borders the frame repeats the pixel, so those differences
            // are 0. A constant flow gives 10 / 0.001 = 10000 with alpha 20, and a jump of one
            // pixel lowers it to about 10, which lets the flow break at motion edges.
            const V sum = uxd * uxd + uyd * uyd + vxd * vxd + vyd * vyd + L::all(epsilonSquared);
            L::store(w + k, L::all(halfAlpha) / L::root(sum));
        });
        // The weights come from the current estimate u_, v_, but the differences come from the
        // input flow U_, V_, because the unknowns are increments on top of that input.
        const Coupling coupling{w,
                                runOf(U_, colour, r),
                                runOf(V_, colour, r),
                                neighbourOf(U_, colour, r, 0, p),
                                neighbourOf(V_, colour, r, 0, p),
                                runOf(b1_, colour, r),
                                runOf(A11_, colour, r),
                                runOf(b2_, colour, r),
                                runOf(A22_, colour, r),
                                neighbourOf(b1_, colour, r, 0, p),
                                neighbourOf(A11_, colour, r, 0, p),
                                neighbourOf(b2_, colour, r, 0, p),
                                neighbourOf(A22_, colour, r, 0, p)};
        // The last pixel of a row has no right neighbour, and coupling it to the frame would
        // enlarge its diagonal for nothing. In row 0 of a width-5 image red holds columns 0, 2 and
        // 4, so only two links are added.
        coupling.apply(holdsLast ? n - 1 : n);
    }

    void verticalSmoothnessRow(int r, int colour) {
        // Couples row r to row r + 1 of the other colour. A row of either matrix is written by
        // just one r within a pass, so two stripes meeting at a boundary touch different runs.
        const Coupling coupling{runOf(w_, colour, r),
                                runOf(U_, colour, r),
                                runOf(V_, colour, r),
                                neighbourOf(U_, colour, r, 1, 0),
                                neighbourOf(V_, colour, r, 1, 0),
                                runOf(b1_, colour, r),
                                runOf(A11_, colour, r),
                                runOf(b2_, colour, r),
                                runOf(A22_, colour, r),
                                neighbourOf(b1_, colour, r, 1, 0),
                                neighbourOf(A11_, colour, r, 1, 0),
                                neighbourOf(b2_, colour, r, 1, 0),
                                neighbourOf(A22_, colour, r, 1, 0)};
        coupling.apply(w_.run(r, colour));
    }

    // A11 and A22 of the colour's pixels become their reciprocals.
    void invertDiagonalRow(int r, int colour) {
        // The data term and the smoothness passes add only positive or zero amounts to diagonals
        // that already contain zeta2, so there is no division by zero. It must run just once per
        // iteration, as a second run would undo it.
        float* A11 = runOf(A11_, colour, r);
        float* A22 = runOf(A22_, colour, r);
        forRun(A11_.run(r, colour), [&]<class L>(int k) {
            const typename L::V one = L::all(1.0f);
            L::store(A11 + k, one / L::load(A11 + k));
            L::store(A22 + k, one / L::load(A22 + k));
        });
    }

    // A11 and A22 hold the reciprocals of the diagonals here.
    void sorRow(int r, int colour) {
        const int p = parity(r, colour);
        const float* wp = runOf(w_, colour, r);
        // The left and top links carry the weight stored at the left or upper pixel, while the
        // right and lower links carry this pixel's own weight w0, matching how the smoothness
        // passes added them.
        const float* wl = neighbourOf(w_, colour, r, 0, p - 1);
        const float* wt = neighbourOf(w_, colour, r, -1, 0);
        const float* dul = neighbourOf(du_, colour, r, 0, p - 1);
        const float* duq = neighbourOf(du_, colour, r, 0, p);
        const float* dut = neighbourOf(du_, colour, r, -1, 0);
        const float* dus = neighbourOf(du_, colour, r, 1, 0);
        const float* dvl = neighbourOf(dv_, colour, r, 0, p - 1);
        const float* dvq = neighbourOf(dv_, colour, r, 0, p);
        const float* dvt = neighbourOf(dv_, colour, r, -1, 0);
        const float* dvs = neighbourOf(dv_, colour, r, 1, 0);
        const float* A11 = runOf(A11_, colour, r);
        const float* A12 = runOf(A12_, colour, r);
        const float* A22 = runOf(A22_, colour, r);
        const float* b1 = runOf(b1_, colour, r);
        const float* b2 = runOf(b2_, colour, r);
        float* du = runOf(du_, colour, r);
        float* dv = runOf(dv_, colour, r);
        const float omega = omega_;
        forRun(w_.run(r, colour), [&]<class L>(int k) {
            using V = typename L::V;
            const V w0 = L::load(wp + k), wleft = L::load(wl + k), wtop = L::load(wt + k);
            // Links across the image border drop out: at the left and top the frame weight is 0,
            // at the right and bottom the frame increment is 0.
            const V sigmaU =
                wleft * L::load(dul + k) + w0 * L::load(duq + k) + wtop * L::load(dut + k) + w0 * L::load(dus + k);
            const V sigmaV =
                wleft * L::load(dvl + k) + w0 * L::load(dvq + k) + wtop * L::load(dvt + k) + w0 * L::load(dvs + k);
            const V a12 = L::load(A12 + k);
            const V om = L::all(omega);
            V u0 = L::load(du + k);
            const V v0 = L::load(dv + k);
            // The bracket is the exact solution for du with its neighbours held fixed, minus the
            // old value. With omega = 1.6, an old value of 0 and a solution of 1.0, the step goes
            // past it to 1.6, which speeds up convergence.
            u0 = u0 + om * ((sigmaU + L::load(b1 + k) - a12 * v0) * L::load(A11 + k) - u0);
            // Uses the du just updated, not the one loaded, so the two unknowns of a pixel are
            // relaxed one after the other.
            const V v1 = v0 + om * ((sigmaV + L::load(b2 + k) - a12 * u0) * L::load(A22 + k) - v0);
            L::store(du + k, u0);
            L::store(dv + k, v1);
        });
    }

    // The library comparison test runs both sides on their defaults, so a change to these values
    // has to keep agreeing with OpenCV's.
    int fixedPointIterations_ = 5;
    int sorIterations_ = 5;
    float omega_ = 1.6f;
    float alpha_ = 20.0f;
    float delta_ = 5.0f;
    float gamma_ = 10.0f;
    float zeta_ = VariationalConstants::ZETA;
    float epsilon_ = VariationalConstants::EPSILON;

    // Set anew at the start of calcUV; the value here only holds until then.
    int nstripes_ = 1;
    // Full-size images: derivatives, warp maps and the warp's intermediates.
    Mat Ix_, Iy_, Iz_, Ixx_, Ixy_, Iyy_, Ixz_, Iyz_, mapX_, mapY_, I1f_, warped_, average_;
    // Red-black forms: derivatives, per-pixel systems, weights and flows.
    RedBlackBuffer Ix_rb_, Iy_rb_, Iz_rb_, Ixx_rb_, Ixy_rb_, Iyy_rb_, Ixz_rb_, Iyz_rb_;
    // A12_ couples du and dv of one pixel and comes from the data term alone. A11_ and A22_ hold
    // diagonals while the systems are built and reciprocals during the sweeps.
    RedBlackBuffer A11_, A12_, A22_, b1_, b2_, w_;
    RedBlackBuffer u_, v_, du_, dv_, U_, V_;
};

// Buffers stay empty until the first calcUV, so creating an object is cheap; reusing it is what
// avoids repeated allocation.
Ptr<VariationalRefinement> createVariationalFlowRefinement() { return makePtr<VariationalRefinementImpl>(); }

}  // namespace cv::optflow
