/*
 * Cuts the frames around a click out of a recording and measures how one look gave way to another.
 * measureSwitch first takes the gaps between new pictures, then settles two indices into the
 * window, `first` for the new look and `last` for the old, and derives the times, counts and
 * letters from them. An index of -1 means not found. Frames must come in order of time, as the
 * searches and gaps rely on it.
 */
#include "tools/camera-host/SwitchWindow.h"

#include <algorithm>

#include "tools/camera-host/FrameLooks.h"

namespace QuorCameraHost {

namespace {

// The index of the last new picture at or before the click in `w`, or -1.
long lastNewUpTo(const std::vector<SwitchFrame>& w, double clickAt) {
    long found = -1;
    for (std::size_t i = 0; i < w.size() && w[i].at <= clickAt; ++i)
        if (w[i].isNew)
            found = long(i);
    return found;
}

}  // namespace

SwitchMeasure measureSwitch(const std::vector<SwitchFrame>& frames, double clickAt, char oldLook, char newLook,
                            double afterSeconds) {
    namespace C = SwitchWindowConstants;
    std::vector<SwitchFrame> w;
    for (const SwitchFrame& frame : frames)
        if (frame.at >= clickAt - C::BEFORE_SECONDS && frame.at <= clickAt + afterSeconds)
            w.push_back(frame);
    SwitchMeasure measure;
    const long n = long(w.size());

    // The gaps between new pictures, each counted before or after the click by the picture ending it;
    // `stillFrom`/`stillTo`: the ends of the longest after it.
    long previousNew = -1, stillFrom = -1, stillTo = -1;
    for (long i = 0; i < n; ++i) {
        if (!w[i].isNew)
            continue;
        if (previousNew >= 0) {
            const double gap = w[i].at - w[previousNew].at;
            // A gap that spans the click belongs to the time after it: new pictures at 4.9 s and
            // 5.3 s around a click at 5.0 s give stillAfter 0.4 s and leave steadyBefore alone.
            if (w[i].at <= clickAt) {
                measure.steadyBefore = std::max(measure.steadyBefore, gap);
            } else if (gap > measure.stillAfter) {
                measure.stillAfter = gap;
                stillFrom = previousNew;
                stillTo = i;
            }
        }
        previousNew = i;
    }

    long first = -1, last = -1;
    // No letter changes here, so the longest gap stands for the switch; both stay -1 when no gap
    // ended after the click.
    if (oldLook == newLook) {
        first = stillTo;
        last = stillFrom;
    } else {
        for (long i = 0; i < n && first < 0; ++i)
            if (w[i].at >= clickAt &&
                (newLook != FrameLookConstants::BARE ? w[i].look == newLook : w[i].look != oldLook))
                first = i;
        if (first >= 0 && oldLook != FrameLookConstants::BARE)
            for (long i = first - 1; i >= 0 && last < 0; --i)
                if (w[i].isNew && w[i].look == oldLook)
                    last = i;
        // Also reached when the old look is not found before `first`. The minimum keeps `last`
        // below `first`, since a frame taken exactly at the click can be both the new look's first
        // and the last new picture up to the click.
        if (first >= 0 && last < 0)
            last = std::min(lastNewUpTo(w, clickAt), first - 1);
    }

    long shownFrom = std::max(0L, lastNewUpTo(w, clickAt) - C::CONTEXT_FRAMES);
    long shownTo = n - 1;
    if (first >= 0) {
        measure.newShown = true;
        measure.newFirstAt = w[first].at;
        if (last >= 0) {
            measure.oldLastAt = w[last].at;
            shownFrom = std::max(0L, last - C::CONTEXT_FRAMES);
        } else {
            measure.oldLastAt = w[first].at;
        }
        measure.gap = measure.newFirstAt - measure.oldLastAt;
        for (long i = last + 1; last >= 0 && i < first; ++i)
            if (w[i].isNew)
                ++measure.picturesBetween;
        long lastBlink = first;
        if (oldLook != newLook)
            for (long i = first + 1; i < n; ++i)
                if (w[i].look != newLook) {
                    ++measure.blinks;
                    lastBlink = i;
                }
        // A late blink extends the letters shown: with `first` at 10 and the last blink at 15 they
        // run to index 19, if the window reaches that far.
        shownTo = std::min(n - 1, lastBlink + C::CONTEXT_FRAMES);
    }
    for (long i = shownFrom; i <= shownTo && i >= 0; ++i)
        measure.frames += w[i].look;
    return measure;
}

}  // namespace QuorCameraHost
