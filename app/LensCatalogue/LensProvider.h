#pragma once
// The lens store's only source of lenses: every list the interface shows, fresh
// information on known lenses, and the acquisition of one lens. Answers come
// as signals on the GUI thread.

#include <QObject>
#include <QString>
#include <set>
#include <vector>

#include "app/LensModels/CategoryInfo.h"
#include "app/Lenses/LensId.h"
#include "app/Lenses/LensInfo.h"

namespace VCam {

class LensProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void checkForUpdates(const LensId& lensId) = 0;
    virtual void requestScheduledLenses() = 0;
    virtual void requestLensAcquire(const LensId& lensId) = 0;
    virtual void requestCommunityLenses(int offset) = 0;
    virtual void requestLensesInfo(const std::vector<LensId>& lensIds) = 0;
    virtual void requestLensSearch(const QString& searchText) = 0;
    virtual void requestCategories() = 0;
    virtual void requestCategoryLenses(const QString& categoryId, int offset) = 0;

signals:
    void scheduledLensesSuccess(const std::vector<VCam::LensInfo>& lenses);
    void scheduledLensesFailure(const QString& reason);
    void lensAcquireSuccess(const LensId& lensId, const QString& hintId);
    void lensAcquireFailure(const QString& reason, const LensId& lensId);
    // A request for a lens found the catalogue not answering at the network level.
    void catalogueUnreachable(const QString& reason);
    void communityLensesSuccess(const std::vector<VCam::LensInfo>& lenses);
    void communityLensesFailure(const QString& reason);
    void lensesInfoSuccess(const std::set<LensId>& invalidIds, const std::vector<VCam::LensInfo>& lensInfos);
    void lensesInfoFailure(const QString& reason, const std::vector<LensId>& ids);
    void lensSearchSuccess(const QString& filter, const std::vector<VCam::LensInfo>& lensInfos);
    void lensSearchFailure(const QString& reason);
    void categoriesRequestSuccess(const std::vector<VCam::CategoryInfo>& categoryInfos);
    void categoriesRequestFailure(const QString& reason);
    void categoryLensesRequestSuccess(const QString& categoryId, const std::vector<VCam::LensInfo>& lensInfos);
    void categoryLensesRequestFailure(const QString& categoryId, const QString& reason);
};

}  // namespace VCam
