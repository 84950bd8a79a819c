#pragma once
// Good-feature selection: scores level-0 pixels by the smaller eigenvalue of
// their smoothed structure matrix and takes the best ones, at least the
// minimum distance apart, into the bundle's 100 feature slots.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

enum selectionMode : int32_t { selectAll = 0, selectFillEmpty = 1 };

// The selection's candidate list, best first after a call. Process-wide, so one
// surface tracker at a time runs the selection.
extern KLT_FeatureRec featurelistTmpMem[KltConstants::FEATURE_COUNT];

// region is in full-frame pixels (null: the whole frame). Returns the number of
// live features afterwards; 0 when the working memory cannot be had or the
// bundle has no level-0 image, leaving the bundle and tc untouched.
int KLTSelectGoodFeatures(OrvalisContext& ctx, KLT_TrackingContextRec* tc, sKltImgBundle* bundle, selectionMode mode,
                          const Rect1* region, sLockMem* scratch);

}  // namespace orv
