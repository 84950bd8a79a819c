// Costs of the computation graph against plain baselines, measured alternately in one
// run (bench/support/PairedRatio.h): element-wise kernels and sums against Eigen, "dot"
// against a bare cblas_sgemm, a small MLP session against the same layers in Eigen,
// and reading a 10 MB graph record against copying its bytes.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Reduction.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "bench/support/PairedRatio.h"

namespace {

using namespace BV::CG;
using BenchSupport::runPaired;
using BenchSupport::secondsOf;
using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Times graph sessions against the same arithmetic written in Eigen or BLAS, and reading a stored
// graph against a memcpy of it. Tensors come from filled, which allocates the storage and writes
// scale * sin(i), so inputs repeat from run to run and have both signs. Benchmarks build the graph
// and feed the session before measuring; the timed part is then session.run on one side and the
// baseline on the other. asMatrix lets both sides read the same tensor memory.
AnyTensor filled(std::vector<int> dims, float scale) {
    AnyTensor t(std::move(dims), TypeCodes::FLOAT);
    t.allocateStorage();
    for (std::int64_t i = 0; i < t.elementCount(); ++i)
        t.dataAs<float>()[i] = scale * std::sin(static_cast<float>(i));
    return t;
}

// Returns a view, not a copy, so the tensor must outlive it and must hold rows * cols elements.
// Row-major order matches the way the baselines read the tensors; a vector of 256 is viewed as 1 x
// 256.
Eigen::Map<Matrix> asMatrix(AnyTensor const& t, int rows, int cols) { return {t.dataAs<float>(), rows, cols}; }

constexpr int N = 256;
constexpr int C = 256;

// One graph operation on two fed placeholders, run by a session.
struct Binary {
    // Members are initialised in this order, which matters: the placeholders need the graph, out
    // needs both placeholders, and the session is created last, when the graph is complete.
    Graph graph;
    Placeholder a, b;
    Node out;
    Session session;
    Binary(std::vector<int> da, std::vector<int> db, Node (*op)(Node const&, Node const&))
        : a(graph.placeholder(da, TypeCodes::FLOAT)),
          b(graph.placeholder(db, TypeCodes::FLOAT)),
          out(op(a, b)),
          session(graph) {}
};

// Plain functions give Binary a pointer of the exact type it takes, which settles the choice among
// operator overloads.
Node addNodes(Node const& x, Node const& y) { return x + y; }
Node mulNodes(Node const& x, Node const& y) { return x * y; }

void BM_AddRowsAndVector(benchmark::State& state) {
    AnyTensor x = filled({N, C}, 1), v = filled({C}, 2);
    Binary op({N, C}, {C}, &addNodes);
    op.session.feed(op.a, x);
    op.session.feed(op.b, v);
    Matrix out(N, C);
    runPaired(
        state, [&] { return secondsOf([&] { op.session.run({op.out}); }); },
        [&] {
            return secondsOf([&] {
                // The {C} vector is added to each of the 256 rows, the same broadcast that the
                // graph does for shapes {N, C} and {C}.
                out.noalias() = asMatrix(x, N, C).rowwise() + asMatrix(v, 1, C).row(0);
                benchmark::DoNotOptimize(out.data());
            });
        },
        N * C);
}
BENCHMARK(BM_AddRowsAndVector)->UseManualTime();

void BM_MultiplyOuter(benchmark::State& state) {
    AnyTensor x = filled({N, 1}, 1), y = filled({1, C}, 2);
    Binary op({N, 1}, {1, C}, &mulNodes);
    op.session.feed(op.a, x);
    op.session.feed(op.b, y);
    Matrix out(N, C);
    runPaired(
        state, [&] { return secondsOf([&] { op.session.run({op.out}); }); },
        [&] {
            return secondsOf([&] {
                // Broadcasting {N, 1} against {1, C} gives x[r] * y[c] in each cell, which equals
                // the matrix product of a column and a row. noalias lets Eigen write the product
                // straight into out.
                out.noalias() = asMatrix(x, N, 1) * asMatrix(y, 1, C);
                benchmark::DoNotOptimize(out.data());
            });
        },
        N * C);
}
BENCHMARK(BM_MultiplyOuter)->UseManualTime();

void BM_MultiplyRowsAndVector(benchmark::State& state) {
    AnyTensor x = filled({N, C}, 1), v = filled({C}, 2);
    Binary op({N, C}, {C}, &mulNodes);
    op.session.feed(op.a, x);
    op.session.feed(op.b, v);
    Matrix out(N, C);
    runPaired(
        state, [&] { return secondsOf([&] { op.session.run({op.out}); }); },
        [&] {
            return secondsOf([&] {
                // Between matrices * means the matrix product, so the views are turned into arrays
                // for an element-wise product and the result back into a matrix.
                out.noalias() = (asMatrix(x, N, C).array().rowwise() * asMatrix(v, 1, C).row(0).array()).matrix();
                benchmark::DoNotOptimize(out.data());
            });
        },
        N * C);
}
BENCHMARK(BM_MultiplyRowsAndVector)->UseManualTime();

void BM_ReduceSumColumns(benchmark::State& state) {
    AnyTensor x = filled({N, C}, 1);
    Graph graph;
    Placeholder p(graph.placeholder({N, C}, TypeCodes::FLOAT));
    // Summing over axis 0 folds the 256 rows and leaves one sum per column, like colwise().sum()
    // in the baseline.
    Node sum = reduceSum(p, std::vector<int>{0});
    Session session(graph);
    session.feed(p, x);
    Eigen::RowVectorXf out(C);
    runPaired(
        state, [&] { return secondsOf([&] { session.run({sum}); }); },
        [&] {
            return secondsOf([&] {
                out.noalias() = asMatrix(x, N, C).colwise().sum();
                benchmark::DoNotOptimize(out.data());
            });
        },
        N * C);
}
BENCHMARK(BM_ReduceSumColumns)->UseManualTime();

void BM_DotAgainstSgemm(benchmark::State& state) {
    constexpr int M = 128, K = 128, Q = 128;
    AnyTensor a = filled({M, K}, 1), b = filled({K, Q}, 2);
    // A lambda without captures converts to the function pointer that Binary expects.
    Binary op({M, K}, {K, Q}, [](Node const& x, Node const& y) { return dot(x, y); });
    op.session.feed(op.a, a);
    op.session.feed(op.b, b);
    std::vector<float> out(M * Q);
    runPaired(
        state, [&] { return secondsOf([&] { op.session.run({op.out}); }); },
        [&] {
            return secondsOf([&] {
                // With row-major data the leading dimensions are the column counts: K for a, Q for
                // b and for out. The factor 0 makes the call overwrite out. As all sizes are 128,
                // swapped dimensions would go unnoticed until one of them changes.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, M, Q, K, 1.0f, a.dataAs<float>(), K,
                            b.dataAs<float>(), Q, 0.0f, out.data(), Q);
                benchmark::DoNotOptimize(out.data());
            });
        },
        M * Q);
}
BENCHMARK(BM_DotAgainstSgemm)->UseManualTime();

// relu(x·W1 + b1)·W2 + b2; args: batch size, pool threads (0 = none). A batch is fed as
// that many [1, 64] tensors, so the session runs each element.
void BM_MlpSession(benchmark::State& state) {
    int batch = static_cast<int>(state.range(0));
    int threads = static_cast<int>(state.range(1));
    AnyTensor w1 = filled({64, 64}, 0.1f), b1 = filled({64}, 0.01f), w2 = filled({64, 16}, 0.1f),
              b2 = filled({16}, 0.01f);
    Graph graph;
    Placeholder x(graph.placeholder({1, 64}, TypeCodes::FLOAT));
    Node out = dot(relu(dot(x, graph.constant(w1)) + graph.constant(b1)), graph.constant(w2)) + graph.constant(b2);
    // With 0 threads the session is made without a pool.
    Session session = threads ? Session(graph, BV::ThreadPool(threads)) : Session(graph);
    std::vector<AnyTensor> inputs;
    // Each batch element gets its own scale, 1, 2, 3 and so on, so the inputs differ.
    for (int i = 0; i < batch; ++i)
        inputs.push_back(filled({1, 64}, 1.0f + i));
    session.feed(x, inputs);
    Matrix hidden(1, 64), result(1, 16);
    runPaired(
        state, [&] { return secondsOf([&] { session.run({out}); }); },
        [&] {
            return secondsOf([&] {
                for (AnyTensor const& in : inputs) {
                    // noalias is right here because hidden is not on the right side; it spares a
                    // temporary for the product.
                    hidden.noalias() = asMatrix(in, 1, 64) * asMatrix(w1, 64, 64);
                    // Bias and relu in one step: cwiseMax(0) clears negative values. Each element
                    // depends only on its own old value, so writing back into hidden is fine.
                    hidden = (hidden + asMatrix(b1, 1, 64)).cwiseMax(0.0f);
                    result.noalias() = hidden * asMatrix(w2, 64, 16);
                    result += asMatrix(b2, 1, 16);
                    benchmark::DoNotOptimize(result.data());
                }
            });
        },
        batch);
}
// Runs one element and a batch of 32, each without a pool and with 4 threads, which shows the cost
// of handing out work apart from its gain.
BENCHMARK(BM_MlpSession)->Args({1, 0})->Args({32, 0})->Args({1, 4})->Args({32, 4})->UseManualTime();

void BM_ReadGraphRecord(benchmark::State& state) {
    Graph graph;
    Node sum = graph.placeholder({-1}, TypeCodes::FLOAT);
    // Each constant holds 262,144 floats of 4 bytes, so ten of them make the record slightly
    // larger than 10 MB. The graph is only stored and read, never run.
    for (int i = 0; i < 10; ++i)
        sum = sum + graph.constant(filled({256 * 1024}, 1.0f));  // 1 MB each
    BV::IO::MemoryStream record;
    Detail::serialize(record, graph.getImpl());
    // Sized before timing, so the baseline measures the copy alone and no allocation.
    std::vector<unsigned char> copy(record.size());
    runPaired(
        state,
        [&] {
            // Every round needs a stream at its start and an empty graph to read into. Both are
            // made, and the graph is destroyed, outside the timed part.
            BV::IO::MemoryStream in(record.data(), static_cast<int>(record.size()));
            Detail::GraphImpl read;
            std::string error;
            double seconds = secondsOf([&] { benchmark::DoNotOptimize(Detail::deserialize(in, read, error)); });
            return seconds;
        },
        [&] {
            return secondsOf([&] {
                std::memcpy(copy.data(), record.data(), record.size());
                benchmark::DoNotOptimize(copy.data());
            });
        },
        static_cast<std::int64_t>(record.size()));
}
BENCHMARK(BM_ReadGraphRecord)->UseManualTime();

}  // namespace
