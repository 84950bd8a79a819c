#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>

#include "app/Foundation/DriverTuning.h"

namespace {

using namespace VCam::DriverTuning;
using DriverTuningConstants::MESA_LLVM_OPTIONS;

std::optional<QByteArray> variable() {
    if (!qEnvironmentVariableIsSet(MESA_LLVM_OPTIONS))
        return std::nullopt;
    return qgetenv(MESA_LLVM_OPTIONS);
}

void setVariable(const std::optional<QByteArray>& value) {
    if (value)
        qputenv(MESA_LLVM_OPTIONS, *value);
    else
        qunsetenv(MESA_LLVM_OPTIONS);
}

TEST(DriverTuningTest, TurnsLlvmOptimisationOffUnlessTheUserChoseOptions) {
    const std::optional<QByteArray> saved = variable();
    struct Case {
        std::optional<QByteArray> before, after;
    };
    const Case cases[] = {
        {std::nullopt, QByteArray("nopt")},
        {QByteArray("brilinear"), QByteArray("brilinear")},
        {QByteArray(""), QByteArray("")},  // set empty: the driver's defaults, as the user asked
    };
    for (const Case& c : cases) {
        setVariable(c.before);
        prepareEnvironment();
        EXPECT_EQ(variable(), c.after) << (c.before ? c.before->constData() : "(unset)");
    }
    setVariable(saved);
}

}  // namespace
