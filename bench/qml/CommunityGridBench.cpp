// The main page's community grid over 1,000 lenses, scrolled one screen per
// step with the software scene graph: each step moves the column, lets the
// grid recompute its kept range, makes the tiles that enter it (their loaders
// finish) and renders a frame. The baseline is the same column and grid with a
// plain rectangle per cell.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <memory>

#include "Src/Common/NumericLocale.h"
#include "app/Application/MetaTypes.h"
#include "app/Application/QmlContext.h"
#include "app/LensModels/LensListModels.h"
#include "app/Lenses/LensInfo.h"
#include "app/Lenses/LensInfoStorage.h"
#include "bench/support/PairedRatio.h"

namespace {

// Both scenes show this many lenses from one model. At 950 wide and 128 per cell the plain grid
// fits 7 columns, so 1000 lenses make 143 rows.
constexpr int LENS_COUNT = 1000;

// Supplies the two names the community view looks up in its context. topCommunityLensModel starts
// as null and is filled by Scene before the scene document is created.
const char* const STORES_QML = R"(
import QtQuick 2.15
QtObject {
    property QtObject applicationStore: QtObject { property real scaleFactor: 1 }
    property QtObject lensStore: QtObject {
        property bool fetching: false
        property var currentLens: ({ lensId: "-1" })
        property var topCommunityLensModel: null
    }
}
)";

// recompute forwards to the grid so that Scene::step can call one function name on either scene.
const char* const COMMUNITY_QML = R"(
import QtQuick 2.15
import "qrc:/qml/Pages/Private/MainPage"
Flickable {
    id: column
    width: 950; height: 560
    contentHeight: grid.y + grid.height
    function recompute() { grid.recomputeCacheWindow() }
    TopCommunityLensView {
        id: grid
        y: 200
        width: column.width
        loaded: true
        column: column
        columnContent: column.contentItem
    }
}
)";

// The inner grid is as tall as its content and not interactive, so only the outer Flickable
// scrolls, as in the community scene. recompute is empty but must exist, because step invokes it
// by name.
const char* const PLAIN_QML = R"(
import QtQuick 2.15
Flickable {
    id: column
    width: 950; height: 560
    contentHeight: grid.y + grid.height
    function recompute() {}
    GridView {
        id: grid
        y: 200
        width: column.width
        height: contentHeight
        interactive: false
        cellWidth: 128; cellHeight: 233
        cacheBuffer: cellHeight * 3
        model: benchModel
        delegate: Rectangle { width: 106; height: 221; radius: 18; color: "white"; border.color: "#0DADFF" }
    }
}
)";

QGuiApplication& application() {
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static rather than locals of the initialiser.
    static int argc = 1;
    static char name[] = "qml_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        // The platform plugin is chosen while QGuiApplication is constructed, so the environment
        // has to be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        auto* created = new QGuiApplication(argc, argv);
        // On Unix, Qt's constructor adopts the user's locale, so a reset made before it would be
        // overridden.
        BV::NumericLocale::resetToC();
        VCam::MetaTypes::registerMetaTypes();
        VCam::MetaTypes::registerQmlTypes();
        return created;
    }();
    return *app;
}

// One view with its own engine, the stand-in stores and the lens model.
struct Scene {
    // The order matters: import path, context properties and stores are in place before the scene
    // is created, because its bindings look these names up as they are first evaluated.
    explicit Scene(const char* qml, VCam::VisualCacheLensModel* model) {
        view.engine()->addImportPath(QStringLiteral("qrc:///qml"));
        QQmlContext* context = view.engine()->rootContext();
        for (const auto& [name, value] : VCam::Constants::QML::getContextProperties())
            context->setContextProperty(name, value);
        QQmlComponent storesComponent(view.engine());
        storesComponent.setData(STORES_QML, QUrl(QStringLiteral("qrc:/bench/Stores.qml")));
        // An object returned by create() belongs to the caller, hence the unique_ptr. The context
        // holds only pointers to the nested stores, so this object must outlive the scene's
        // bindings.
        stores.reset(storesComponent.create());
        context->setContextProperty(QStringLiteral("applicationStore"), stores->property("applicationStore"));
        context->setContextProperty(QStringLiteral("lensStore"), stores->property("lensStore"));
        context->setContextProperty(QStringLiteral("benchModel"), model);
        // The grid reads its lenses from the store, as in the application.
        stores->property("lensStore")
            .value<QObject*>()
            ->setProperty("topCommunityLensModel", QVariant::fromValue<QObject*>(model));
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
        root = qobject_cast<QQuickItem*>(component.create());
        // root is null both when the document fails to load and when its top object is not a
        // QQuickItem; either ends the process.
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        view.setContent(QUrl(), nullptr, root);
        view.resize(950, 560);
        view.show();
        // Building the first screen here keeps that cost out of the first timed step.
        settle();
    }
    // The destructor's body runs before the members go, so the item tree and its bindings are
    // deleted while the stores and the engine still exist.
    ~Scene() { delete root; }

    // Waits for the tiles being made, then draws one frame.
    void settle() {
        QQmlIncubationController* incubation = view.engine()->incubationController();
        // Incubation advances through the event loop, so events are handled at least once before
        // the count is read. A null controller ends the loop after that one pass.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } while (incubation && incubation->incubatingObjectCount() > 0);
        // grabWindow renders synchronously, which puts the frame's cost inside the caller's
        // timing; the image is dropped.
        view.grabWindow();
    }
    double step() {
        return BenchSupport::secondsOf([&] {
            // The plain column is 200 + 143 * 233 = 33519 high, so bottom is 32959. Steps of 560
            // reach 32480 after 58 moves; the next, 33040, is past bottom and wraps to 0.
            const qreal height = root->height();
            const qreal bottom = root->property("contentHeight").toReal() - height;
            qreal y = root->property("contentY").toReal() + height;
            if (y > bottom)
                y = 0;
            root->setProperty("contentY", y);
            QMetaObject::invokeMethod(root, "recompute");
            settle();
        });
    }

    // Declared first and so destroyed last: the engine inside the view outlives the stores created
    // with it.
    QQuickView view;
    std::unique_ptr<QObject> stores;
    QQuickItem* root = nullptr;
};

void BM_CommunityGridScreenPerStep(benchmark::State& state) {
    // Must come before any QQuickView is made, since Qt Quick needs the application object.
    application();
    auto storage = std::make_shared<VCam::LensInfoStorage>();
    VCam::VisualCacheLensModel model(storage);
    model.setAutoFetchingEnabled(false);
    std::vector<VCam::LensInfo> lenses;
    for (int i = 0; i < LENS_COUNT; ++i)
        lenses.emplace_back(QString(), QStringLiteral("bench-%1").arg(i));
    model.addLenses(lenses);
    // The scenes hold plain pointers to the model, so they are declared after it and destroyed
    // before it. Both stay alive throughout, each keeping its own scroll position between steps.
    Scene community(COMMUNITY_QML, &model);
    Scene plain(PLAIN_QML, &model);
    BenchSupport::runPaired(
        state, [&] { return community.step(); }, [&] { return plain.step(); });
}
BENCHMARK(BM_CommunityGridScreenPerStep)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
