// The interface's native items: the busy spinner's sizes, steps and drawing,
// the press catcher letting presses through, and the Style singleton's state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "Src/Common/NumericLocale.h"
#include "app/Application/internal/BusyIndicator.h"
#include "app/Application/MetaTypes.h"
#include "app/Application/internal/NonBlockingPressCatcher.h"
#include "app/Application/internal/Style.h"

// The spinner with its animation state in view.
class BusyIndicator : public VCam::BusyIndicator {
public:
    using VCam::BusyIndicator::isAnimating;
    using VCam::BusyIndicator::span;
    using VCam::BusyIndicator::thickness;
};
using VCam::Style;

namespace {

// Builds a fresh application for each test. The platform and the scene graph backend are chosen
// before the application exists, the locale and the QML types are set up after it.
class NativeItems : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt reads this variable while the application object is constructed, so setting it later
        // would have no effect. Offscreen lets the window test run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // On Unix the application's constructor adopts the environment's locale, so a reset placed
        // before it would be undone.
        BV::NumericLocale::resetToC();
        VCam::MetaTypes::registerQmlTypes();
    }

    // QApplication keeps a reference to argc and uses argv for as long as it lives. These members
    // are declared before app_ so that they are destroyed after it.
    int argc_ = 1;
    char arg0_[8] = "test";
    char* argv_[2] = {arg0_, nullptr};
    // QTest's mouse events need the widgets application this program links.
    std::unique_ptr<QApplication> app_;
};

// A width and the whole-number arc thickness and margin expected for it.
struct SpinnerSizeCase {
    int width;
    int thickness;
    int margin;
};

class SpinnerSizes : public NativeItems, public ::testing::WithParamInterface<SpinnerSizeCase> {};

// The most opaque painted pixel whose centre lies between the two distances
// from the spinner's centre.
int alphaInRing(const QImage& image, double inner, double outer) {
    // Half a pixel less than half the width: 32 gives 15.5, which is the centre of pixel 15.
    // Distances are measured to pixel centres, so that pixel is at distance 0.
    const double centre = std::floor(image.width() / 2) - 0.5;
    // Taking the maximum serves both kinds of check. An arc that covers just part of its ring
    // still gives a high value, while a result of 0 proves that each pixel in the ring is fully
    // transparent.
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            if (distance >= inner && distance <= outer)
                best = std::max(best, qAlpha(image.pixel(x, y)));
        }
    return best;
}

// Calls paint directly, so the animation advances without a window or a timer, one step for each
// call on a visible spinner. Each step gets a new transparent image, and the last one is returned,
// so it shows a single step and not a pile of them. Zero steps give a null image.
QImage paintSteps(BusyIndicator& spinner, int steps) {
    QImage image;
    for (int i = 0; i < steps; ++i) {
        image = QImage(static_cast<int>(spinner.width()), static_cast<int>(spinner.height()),
                       QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The painter goes out of scope at the end of each pass, which ends painting before the
        // image is replaced or returned.
        QPainter painter(&image);
        spinner.paint(&painter);
    }
    return image;
}

}  // namespace

TEST_P(SpinnerSizes, FollowTheWidth) {
    BusyIndicator spinner;
    spinner.setSize(QSizeF(GetParam().width, GetParam().width));
    EXPECT_EQ(spinner.arcThickness(), GetParam().thickness);
    EXPECT_EQ(spinner.arcsMargin(), GetParam().margin);
    // One step adds 0.33 of the full thickness, so a width of 32 with thickness 3 grows by 0.99.
    EXPECT_DOUBLE_EQ(spinner.arcGrowPerUpdate(), GetParam().thickness * 0.33);
}

// The expected margins match a quarter of the width rounded down, with 1 as the least: 50 gives
// 12, and 0 still gives 1. Thickness does not fall below 1 either, so an empty spinner keeps
// usable values.
INSTANTIATE_TEST_SUITE_P(Widths, SpinnerSizes,
                         ::testing::Values(SpinnerSizeCase{32, 3, 8}, SpinnerSizeCase{4, 1, 1},
                                           SpinnerSizeCase{50, 4, 12}, SpinnerSizeCase{0, 1, 1}));

// Thickness grows by 0.99 and span by 71 for each paint. After three steps they are 2.97 and 213;
// the fourth would give 3.96 and 284 but is cut to 3 and 216. The fifth step shows that both then
// stay at their limits.
TEST_F(NativeItems, SpinnerGrowsToFullSpanAndThicknessInFourSteps) {
    BusyIndicator spinner;
    spinner.setSize(QSizeF(32, 32));
    const double thicknesses[] = {0.99, 1.98, 2.97, 3.0, 3.0};
    const float spans[] = {71, 142, 213, 216, 216};
    for (int step = 0; step < 5; ++step) {
        paintSteps(spinner, 1);
        EXPECT_NEAR(spinner.thickness(), thicknesses[step], 1e-9) << "step " << step;
        EXPECT_FLOAT_EQ(spinner.span(), spans[step]) << "step " << step;
    }
}

TEST_F(NativeItems, SpinnerDrawsTwoConcentricArcs) {
    BusyIndicator spinner;
    spinner.setSize(QSizeF(32, 32));
    // Four steps bring the arcs to full thickness and span, which the ring distances below rely
    // on.
    const QImage image = paintSteps(spinner, 4);
    // Arcs on squares of 7 and 23 about (15.5, 15.5): radii 3.5 and 11.5, pen 3.
    EXPECT_GT(alphaInRing(image, 3, 4), 200);
    // With a pen of 3 the arcs cover distances 2 to 5 and 10 to 13, so both sampled rings lie well
    // inside the strokes.
    EXPECT_GT(alphaInRing(image, 11, 12), 200);
    EXPECT_EQ(alphaInRing(image, 0, 1), 0);
    // The gap between the arcs runs from 5 to 10; sampling 6 to 9 keeps a pixel clear of the
    // smoothed edges.
    EXPECT_EQ(alphaInRing(image, 6, 9), 0);
    // Beyond the outer edge at 13, with the upper bound of 100 reaching past the image's corners.
    EXPECT_EQ(alphaInRing(image, 14.5, 100), 0);
}

TEST_F(NativeItems, HiddenSpinnerStopsAndRestartsFromNothing) {
    BusyIndicator spinner;
    spinner.setSize(QSizeF(32, 32));
    EXPECT_TRUE(spinner.isAnimating());
    paintSteps(spinner, 2);
    spinner.setVisible(false);
    EXPECT_FALSE(spinner.isAnimating());
    // Hiding clears the state at once, with no paint in between.
    EXPECT_EQ(spinner.span(), 0);
    EXPECT_EQ(spinner.thickness(), 0);
    // A hidden spinner paints nothing and does not advance.
    EXPECT_EQ(paintSteps(spinner, 1).pixel(4, 15), 0U);
    EXPECT_EQ(spinner.span(), 0);
    spinner.setVisible(true);
    EXPECT_TRUE(spinner.isAnimating());
    paintSteps(spinner, 1);
    // One step's worth, 71, and not 213: the two steps painted before hiding are forgotten.
    EXPECT_FLOAT_EQ(spinner.span(), 71);
}

TEST_F(NativeItems, SpinnerResizeRestartsTheAnimation) {
    BusyIndicator spinner;
    spinner.setSize(QSizeF(32, 32));
    paintSteps(spinner, 3);
    spinner.setWidth(64);
    EXPECT_TRUE(spinner.isAnimating());
    // Three steps had brought the span to 213. The arc sizes follow the width, so a new width
    // starts the growth again from 0 before the next paint.
    EXPECT_EQ(spinner.span(), 0);
}

TEST_F(NativeItems, SpinnerColourAnnouncesOnlyChanges) {
    BusyIndicator spinner;
    EXPECT_EQ(spinner.color(), QColor("#0DADFF"));
    QSignalSpy changes(&spinner, &BusyIndicator::colorChanged);
    // Equal to the default colour checked above, so no signal is expected.
    spinner.setColor(QColor("#0DADFF"));
    EXPECT_EQ(changes.count(), 0);
    spinner.setColor(Qt::red);
    spinner.setColor(Qt::red);
    EXPECT_EQ(changes.count(), 1);
}

// The catcher is declared after the MouseArea and so lies on top of it and is offered each press
// first. The count below can only rise if the catcher lets the press go on.
TEST_F(NativeItems, PressCatcherReportsPressesAndLetsThemThrough) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import NonBlockingPressCatcher 1.0
Window {
    width: 40; height: 40; visible: true
    property int below: 0
    MouseArea { anchors.fill: parent; onPressed: below++ }
    NonBlockingPressCatcher { objectName: "catcher"; anchors.fill: parent }
}
)",
                      QUrl());
    // Declared after the engine, so the window is destroyed before the engine it was created in.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    // Mouse events are sent only once the window is exposed, as it may not be ready to take them
    // earlier.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* catcher = root->findChild<VCam::QQuickNonBlockingPressCatcher*>("catcher");
    ASSERT_TRUE(catcher);
    QSignalSpy pressed(catcher, &VCam::QQuickNonBlockingPressCatcher::pressed);
    for (const auto button : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mousePress(window, button, Qt::NoModifier, QPoint(20, 20));
        // The release ends the first press, so the second button starts a new one.
        QTest::mouseRelease(window, button, Qt::NoModifier, QPoint(20, 20));
    }
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(root->property("below").toInt(), 1);  // the area below takes the left button only
}

TEST_F(NativeItems, StyleTooltipIdsAndSharedState) {
    Style style;
    EXPECT_EQ(style.getUniqueTooltipId(), 0);
    EXPECT_EQ(style.getUniqueTooltipId(), 1);
    EXPECT_EQ(style.currentTooltipId(), -1);
    QSignalSpy tooltip(&style, &Style::currentTooltipIdChanged);
    // The current id is already -1, the value for none, so this reset changes nothing and must
    // stay silent.
    style.resetCurrentTooltipId();
    EXPECT_EQ(tooltip.count(), 0);
    style.setCurrentTooltipId(1);
    style.setCurrentTooltipId(1);
    EXPECT_EQ(tooltip.count(), 1);
    style.resetCurrentTooltipId();
    EXPECT_EQ(style.currentTooltipId(), -1);
    // One signal for the change to 1 and one for the return to -1; the repeated set adds none.
    EXPECT_EQ(tooltip.count(), 2);

    QSignalSpy animation(&style, &Style::isFavoritesAnimationRunningChanged);
    style.setIsFavoritesAnimationRunning(false);
    style.setIsFavoritesAnimationRunning(true);
    style.setIsFavoritesAnimationRunning(true);
    // The flag starts as false, so only the first change to true counts.
    EXPECT_EQ(animation.count(), 1);
}

TEST_F(NativeItems, StyleSingletonIsOnePerEngineWithTheLayoutConstants) {
    const QByteArray qml = R"(
import QtQuick 2.15
import Style 1.0
QtObject {
    property size window: Style.defaultWindowSize
    property size minWindow: Style.minWindowSize
    property int favs: Style.favsPanelWidth
    property int minHeight: Style.minListAreaHeight
    property color border: Style.lensDelegateActiveBorderColor
    property int firstId: Style.getUniqueTooltipId()
}
)";
    // The component may go once the object exists, so only the object is returned. A failed
    // creation is reported here and gives a null pointer; ASSERT_TRUE cannot be used in a lambda
    // that returns a value, so the caller checks the pointer itself.
    const auto create = [&qml](QQmlEngine& engine) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    };
    QQmlEngine engine;
    const auto first = create(engine);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("window").toSizeF(), QSizeF(950, 933));
    EXPECT_EQ(first->property("minWindow").toSizeF(), QSizeF(608, 652));
    EXPECT_EQ(first->property("favs").toInt(), 370);
    EXPECT_EQ(first->property("minHeight").toInt(), 275);
    EXPECT_EQ(first->property("border").value<QColor>(), QColor("#0DADFF"));
    // The firstId binding calls the counter once for each object created, so its value tells how
    // often this engine's Style has been asked before.
    EXPECT_EQ(first->property("firstId").toInt(), 0);
    // The same engine shares the instance; another engine has its own.
    EXPECT_EQ(create(engine)->property("firstId").toInt(), 1);
    QQmlEngine other;
    // Starts at 0 again although the first engine, still alive, has already handed out 0 and 1.
    EXPECT_EQ(create(other)->property("firstId").toInt(), 0);
}
