/*
 * Hands layout numbers and a little changeable state from C++ to QML through one QObject's
 * properties. The sizes start as compile-time constants or as literals in static getters, and QML
 * reads them as CONSTANT properties, so a binding takes the value once and is not told of a later
 * change. The two properties with NOTIFY signals are the ones whose values may change at run time;
 * their state lives in the instance, so all QML under one engine sees the same values.
 */
#pragma once
// The interface's layout constants (design pixels) and two pieces of shared
// interface state: which styled tooltip may show, and whether the favourites
// animation runs. One instance per QML engine, as the "Style" singleton.

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>

// Forward declarations are enough here because the factory takes both engines by pointer.
class QQmlEngine;
class QJSEngine;

namespace VCam {

namespace StyleConstants {
// Being constexpr, these can be used in other constant expressions, as the derived sizes below do,
// and C++ code can read them without a Style object.
constexpr int LIST_AREA_RADIUS = 20;
constexpr int PREVIEW_LIST_OVERLAP = 20;
constexpr int LENS_LIST_HEADER_HEIGHT = 42;
constexpr int LENS_DELEGATE_WIDTH = 106;
constexpr int LENS_DELEGATE_HEIGHT = 221;
constexpr int LENS_LIST_COLUMN_SPACING = 8;
constexpr int LENS_LIST_ROW_SPACING = 12;
constexpr int PREVIEW_AREA_WIDTH = 884;
constexpr int PREVIEW_AREA_HEIGHT = 397;
constexpr int LIST_AREA_HEIGHT = 556;
// Five delegates, each with its column spacing, plus 38: (106 + 8) * 5 + 38 = 608. One more pixel
// of delegate width adds five here.
constexpr int MIN_LIST_AREA_WIDTH = (LENS_DELEGATE_WIDTH + LENS_LIST_COLUMN_SPACING) * 5 + 38;
// 106 * 8 + 102 = 950. The column spacing is not a term of this sum, so changing it moves the
// minimum width and the favourites panel's width but leaves this maximum as it is.
constexpr int MAX_LIST_AREA_WIDTH = LENS_DELEGATE_WIDTH * 8 + 102;
// The header, one row of delegates and one row spacing: 42 + 221 + 12 = 275.
constexpr int MIN_LIST_AREA_HEIGHT = LENS_LIST_HEADER_HEIGHT + LENS_DELEGATE_HEIGHT + LENS_LIST_ROW_SPACING;
// Three delegates with their spacing, plus 28: (106 + 8) * 3 + 28 = 370.
constexpr int FAVS_PANEL_WIDTH = (LENS_DELEGATE_WIDTH + LENS_LIST_COLUMN_SPACING) * 3 + 28;
}  // namespace StyleConstants

class Style : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSize defaultWindowSize READ defaultWindowSize CONSTANT)
    Q_PROPERTY(QSize minWindowSize READ minWindowSize CONSTANT)
    Q_PROPERTY(QSize previewAreaPrefferedSize READ previewAreaPrefferedSize CONSTANT)
    Q_PROPERTY(int listAreaRadius READ listAreaRadius CONSTANT)
    Q_PROPERTY(int previewListOverlap READ previewListOverlap CONSTANT)
    Q_PROPERTY(int lensListHeaderHeight READ lensListHeaderHeight CONSTANT)
    Q_PROPERTY(QSize lensDelegateSize READ lensDelegateSize CONSTANT)
    Q_PROPERTY(QPointF lensDelegatePreviewRatio READ lensDelegatePreviewRatio CONSTANT)
    Q_PROPERTY(int lensDelegateContentMargin READ lensDelegateContentMargin CONSTANT)
    Q_PROPERTY(int lensDelegateRadius READ lensDelegateRadius CONSTANT)
    Q_PROPERTY(QColor lensDelegateActiveBorderColor READ lensDelegateActiveBorderColor CONSTANT)
    Q_PROPERTY(QSize categoryDelegateSize READ categoryDelegateSize CONSTANT)
    Q_PROPERTY(int categeoryDelegateRadius READ categeoryDelegateRadius CONSTANT)
    Q_PROPERTY(int categoryDelegateHoverRadius READ categoryDelegateHoverRadius CONSTANT)
    Q_PROPERTY(int lensListSideMargin READ lensListSideMargin CONSTANT)
    Q_PROPERTY(int lensListColumnSpacing READ lensListColumnSpacing CONSTANT)
    Q_PROPERTY(int lensListRowSpacing READ lensListRowSpacing CONSTANT)
    Q_PROPERTY(int minListAreaWidth READ minListAreaWidth CONSTANT)
    Q_PROPERTY(int maxListAreaWidth READ maxListAreaWidth CONSTANT)
    Q_PROPERTY(int minListAreaHeight READ minListAreaHeight CONSTANT)
    Q_PROPERTY(int favsPanelSideMargin READ favsPanelSideMargin CONSTANT)
    Q_PROPERTY(int favsPanelWidth READ favsPanelWidth CONSTANT)
    Q_PROPERTY(QPoint panelButtonLeftTopMargin READ panelButtonLeftTopMargin CONSTANT)
    Q_PROPERTY(QSize searchControlSize READ searchControlSize CONSTANT)
    Q_PROPERTY(QColor twitchColor READ twitchColor CONSTANT)
    Q_PROPERTY(QColor velmoBlack READ velmoBlack CONSTANT)
    Q_PROPERTY(int scrollsTopMargin READ scrollsTopMargin CONSTANT)
    Q_PROPERTY(int toolTipDelay READ toolTipDelay CONSTANT)
    Q_PROPERTY(int currentTooltipId READ currentTooltipId NOTIFY currentTooltipIdChanged)
    Q_PROPERTY(bool isFavoritesAnimationRunning READ isFavoritesAnimationRunning WRITE setIsFavoritesAnimationRunning
                   NOTIFY isFavoritesAnimationRunningChanged)
public:
    explicit Style(QObject* parent = nullptr);

    // The singleton's factory: one instance per engine, owned by the engine.
    static QObject* qmlInstance(QQmlEngine* engine, QJSEngine* scriptEngine);

    static QSize defaultWindowSize();
    static QSize minWindowSize();
    static QSize previewAreaPrefferedSize();
    static QSize lensDelegateSize();
    static QPointF lensDelegatePreviewRatio();
    static QColor lensDelegateActiveBorderColor();
    static QSize categoryDelegateSize();
    static QPoint panelButtonLeftTopMargin();
    static QSize searchControlSize();
    static QColor twitchColor();
    static QColor velmoBlack();
    // Forwards the namespace constant instead of repeating its number, so one edit changes what
    // both C++ and QML see.
    static int listAreaRadius() { return StyleConstants::LIST_AREA_RADIUS; }
    static int previewListOverlap() { return StyleConstants::PREVIEW_LIST_OVERLAP; }
    static int lensListHeaderHeight() { return StyleConstants::LENS_LIST_HEADER_HEIGHT; }
    // This getter's literal has no named constant behind it. Several such getters return 18, but
    // each is independent: changing one radius or margin leaves the others alone.
    static int lensDelegateContentMargin() { return 4; }
    static int lensDelegateRadius() { return 18; }
    static int categeoryDelegateRadius() { return 14; }
    static int categoryDelegateHoverRadius() { return 18; }
    static int lensListSideMargin() { return 23; }
    static int lensListColumnSpacing() { return StyleConstants::LENS_LIST_COLUMN_SPACING; }
    static int lensListRowSpacing() { return StyleConstants::LENS_LIST_ROW_SPACING; }
    static int minListAreaWidth() { return StyleConstants::MIN_LIST_AREA_WIDTH; }
    static int maxListAreaWidth() { return StyleConstants::MAX_LIST_AREA_WIDTH; }
    static int minListAreaHeight() { return StyleConstants::MIN_LIST_AREA_HEIGHT; }
    static int favsPanelSideMargin() { return 18; }
    static int favsPanelWidth() { return StyleConstants::FAVS_PANEL_WIDTH; }
    static int scrollsTopMargin() { return 18; }
    static int toolTipDelay() { return 500; }

    // A plain read with no lock, so readers and writers of this state have to stay on the same
    // thread.
    int currentTooltipId() const { return currentTooltipId_; }
    bool isFavoritesAnimationRunning() const { return isFavoritesAnimationRunning_; }
    // A QML assignment to the property arrives here; bindings on it are evaluated again only when
    // its NOTIFY signal is emitted.
    void setIsFavoritesAnimationRunning(bool running);

    // Only the tooltip whose id is current shows, so at most one is visible.
    Q_INVOKABLE void setCurrentTooltipId(int id);
    Q_INVOKABLE void resetCurrentTooltipId();
    Q_INVOKABLE int getUniqueTooltipId();

signals:
    // The signals carry no value: a binding that receives one calls the READ getter again, so the
    // member must hold its new value before the signal is emitted.
    void currentTooltipIdChanged();
    void isFavoritesAnimationRunningChanged();

private:
    // Starts at -1, which differs from the id counter's starting value of 0, so the first number
    // in the counter does not match the initial current id.
    int currentTooltipId_ = -1;
    bool isFavoritesAnimationRunning_ = false;
    int nextTooltipId_ = 0;
};

}  // namespace VCam
