/*
 * Supplies the interface's shared sizes and colours and holds two pieces of shared state, the
 * favourites animation flag and the current tooltip id. Their setters signal only real changes, so
 * bindings are not re-evaluated for nothing.
 */
#include "app/Application/internal/Style.h"

namespace VCam {

using namespace StyleConstants;

Style::Style(QObject* parent) : QObject(parent) {}

// Parentless, because the QML engine takes ownership.
QObject* Style::qmlInstance(QQmlEngine*, QJSEngine*) { return new Style; }

QSize Style::defaultWindowSize() {
    // The list covers a strip of the preview, so that strip is subtracted once from the summed
    // heights.
    return {MAX_LIST_AREA_WIDTH, PREVIEW_AREA_HEIGHT - PREVIEW_LIST_OVERLAP + LIST_AREA_HEIGHT};
}

QSize Style::minWindowSize() {
    return {MIN_LIST_AREA_WIDTH, PREVIEW_AREA_HEIGHT - PREVIEW_LIST_OVERLAP + MIN_LIST_AREA_HEIGHT};
}

QSize Style::previewAreaPrefferedSize() { return {PREVIEW_AREA_WIDTH, PREVIEW_AREA_HEIGHT}; }
QSize Style::lensDelegateSize() { return {LENS_DELEGATE_WIDTH, LENS_DELEGATE_HEIGHT}; }
QPointF Style::lensDelegatePreviewRatio() { return {0.92, 0.74}; }
QColor Style::lensDelegateActiveBorderColor() { return QColor(QStringLiteral("#0DADFF")); }
QSize Style::categoryDelegateSize() { return {230, 225}; }
QPoint Style::panelButtonLeftTopMargin() { return {18, 8}; }
QSize Style::searchControlSize() { return {310, 30}; }
// This constructor ignores the alpha byte, so the colour is opaque.
QColor Style::twitchColor() { return QColor(QRgb(0x59319F)); }
QColor Style::velmoBlack() { return QColor(QStringLiteral("#000100")); }

void Style::setIsFavoritesAnimationRunning(bool running) {
    if (running == isFavoritesAnimationRunning_)
        return;
    isFavoritesAnimationRunning_ = running;
    emit isFavoritesAnimationRunningChanged();
}

void Style::setCurrentTooltipId(int id) {
    if (id == currentTooltipId_)
        return;
    currentTooltipId_ = id;
    emit currentTooltipIdChanged();
}

void Style::resetCurrentTooltipId() { setCurrentTooltipId(-1); }

// Hands out the current number, then advances, so ids within one Style object differ.
int Style::getUniqueTooltipId() { return nextTooltipId_++; }

}  // namespace VCam
