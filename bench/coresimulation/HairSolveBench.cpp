// One strand's numeric factorisation and solve (3N − 9 unknowns of a 20-point
// strand) against LAPACK's banded Cholesky (dpbsv) and Eigen's dense LDLT of
// the same system, run alternately.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <vector>

#include "Src/CoreSimulation/HairSimulation/HairSimulator.h"
#include "bench/support/PairedRatio.h"

// Times one strand's linear solve on the same small system in two ways per benchmark, with each
// side returning its own measured seconds to runPaired. StrandSystem runs a simulator once so that
// its matrix and right-hand side are filled in, and both benchmarks then read those public
// members. The simulator's own solver is one side of each pair, and the other side works on a copy
// converted before timing starts. The LAPACK routine follows the Fortran convention, so every
// argument goes by pointer and the matrix is stored column by column.
extern "C" void dpbsv_(const char* uplo, const int* n, const int* kd, const int* nrhs, double* ab, const int* ldab,
                       double* b, const int* ldb, int* info);

namespace {

using BV::CoreSimulation::Transform;
using BV::CoreSimulation::HairSimulation::HairSimulationParam;
using BV::CoreSimulation::HairSimulation::HairSimulator;

constexpr int POINTS = 20;
// The farthest coupling runs from the last coordinate of point p to the first coordinate of point
// p − 3: (3p + 2) − 3(p − 3) = 11 rows below the diagonal.
constexpr int BANDS = 11;  // each free point couples with the three before it

// A simulator that has assembled one swinging strand's system.
struct StrandSystem {
    // Must stay declared above sim, whose initialiser uses it; members are initialised in
    // declaration order.
    HairSimulationParam param;
    HairSimulator sim{param};
    StrandSystem() {
        param.stretchStiff = 600.0f;
        param.bendStiff = 600.0f;
        param.twistStiff = 300.0f;
        param.collapseStiff = 300.0f;
        param.damp = 5.0f;
        param.friction = 0.2f;
        param.gravity = {0, -1, 0};
        std::vector<std::vector<glm::vec3>> strand(1);
        for (int j = 0; j < POINTS; ++j) {
            strand[0].emplace_back(0.05f * static_cast<float>(j), -0.5f * static_cast<float>(j), 0.0f);
        }
        sim.setHair(strand);
        // Order matters: the rest transform is set first, then the half-unit shift, and the run
        // over 2/30 s leaves the assembled system behind for the benchmarks to read.
        sim.reset(Transform{});
        Transform moved;
        moved.position = {0.5f, 0.0f, 0.0f};
        sim.setMotion(moved);
        sim.run(2.0f / 30.0f);
    }
};

void BM_StrandSolveVsBandedCholesky(benchmark::State& state) {
    StrandSystem system;
    auto& sys = system.sim;
    const int n = static_cast<int>(sys.reducedRightHandSide.size());
    const Eigen::MatrixXf lower = Eigen::MatrixXf(sys.systemMatrix);
    // Lower band storage: ab[i − j + ldab·j] = A(i, j).
    const int ldab = BANDS + 1;
    // Twelve slots per column, so 12 · 51 = 612 for 51 unknowns. Slots that would fall below the
    // matrix's last row keep their zero.
    std::vector<double> band(static_cast<size_t>(ldab * n), 0.0);
    for (int j = 0; j < n; ++j) {
        // The upper limit cuts the band off at the matrix's end: with n = 51, column 50 stores
        // only its diagonal, at index 600.
        for (int i = j; i < std::min(n, j + ldab); ++i) {
            band[static_cast<size_t>(i - j + ldab * j)] = lower(i, j);
        }
    }
    std::vector<double> ab;
    std::vector<double> b;
    Eigen::VectorXf x;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                sys.solver.factorize(sys.systemMatrix);
                x = sys.solver.solve(sys.reducedRightHandSide);
                benchmark::DoNotOptimize(x.data());
            });
        },
        [&] {
            // dpbsv overwrites the band with its factor and b with the solution, so both are
            // restored before every run, outside the timed part.
            ab = band;
            b.assign(sys.reducedRightHandSide.data(), sys.reducedRightHandSide.data() + n);
            return BenchSupport::secondsOf([&] {
                const char uplo = 'L';
                const int kd = BANDS;
                const int nrhs = 1;
                int info = 0;
                dpbsv_(&uplo, &n, &kd, &nrhs, ab.data(), &ldab, b.data(), &n, &info);
                benchmark::DoNotOptimize(b.data());
            });
        });
}
BENCHMARK(BM_StrandSolveVsBandedCholesky)->UseManualTime();

void BM_StrandSolveVsDenseLdlt(benchmark::State& state) {
    StrandSystem system;
    auto& sys = system.sim;
    const Eigen::MatrixXf lower = Eigen::MatrixXf(sys.systemMatrix);
    // Mirrors the lower triangle into the upper one to give a full symmetric matrix.
    const Eigen::MatrixXf dense = lower.selfadjointView<Eigen::Lower>();
    Eigen::VectorXf x;
    Eigen::VectorXf y;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                sys.solver.factorize(sys.systemMatrix);
                x = sys.solver.solve(sys.reducedRightHandSide);
                benchmark::DoNotOptimize(x.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                y = dense.ldlt().solve(sys.reducedRightHandSide);
                benchmark::DoNotOptimize(y.data());
            });
        });
}
BENCHMARK(BM_StrandSolveVsDenseLdlt)->UseManualTime();

}  // namespace
