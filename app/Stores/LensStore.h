#pragma once
// The store of the lens side: every lens list the interface shows, the current
// lens and its acquisition, the lens handed to the core store, the lens
// actions (favourites, recents, cache, scannable code, link, report) and the
// "lenses" section of the settings.

#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <set>
#include <vector>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/Store.h"
#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/CategoryInfo.h"
#include "app/LensModels/LensListModels.h"
#include "app/LensModels/RecentsLensModel.h"
#include "app/Lenses/LensId.h"
#include "app/Lenses/LensInfo.h"

namespace VCam {

class LensCache;
class LensInfoStorage;
class LensProvider;
class NetworkManager;
class RealTimer;

namespace LensStoreConstants {
constexpr int VALIDATION_INTERVAL_MS = 600000;
constexpr int REFRESH_DELAY_MS = 60000;
constexpr qint64 PERIODIC_REFRESH_MS = 14400000;
constexpr int SAVED_RECENTS = 60;
// A list the catalogue did not give is asked for again after this, then after twice as
// long each time, up to the longest wait.
constexpr int CATALOGUE_RETRY_FIRST_MS = 5000;
constexpr int CATALOGUE_RETRY_LONGEST_MS = 60000;
}  // namespace LensStoreConstants

class LensStore : public Store {
    Q_OBJECT
    Q_PROPERTY(VCam::BaseLensModel* featuredLensModel READ featuredLensModel CONSTANT)
    Q_PROPERTY(VCam::LimitCountProxyModel* countLimitedFeaturedLensModel READ countLimitedFeaturedLensModel CONSTANT)
    Q_PROPERTY(VCam::VisualCacheLensModel* topCommunityLensModel READ topCommunityLensModel CONSTANT)
    Q_PROPERTY(VCam::BaseLensModel* searchLensModel READ searchLensModel CONSTANT)
    Q_PROPERTY(VCam::FavoritesLensModel* favoriteLensesModel READ favoriteLensesModel CONSTANT)
    Q_PROPERTY(VCam::RecentsLensModel* recentsLensModel READ recentsLensModel CONSTANT)
    Q_PROPERTY(VCam::RecentsLensProxyModel* recentsLensProxyModel READ recentsLensProxyModel CONSTANT)
    Q_PROPERTY(VCam::CategoriesModel* categoriesLensModel READ categoriesLensModel CONSTANT)
    Q_PROPERTY(VCam::LimitCountProxyModel* countLimitedCategoriesModel READ countLimitedCategoriesModel CONSTANT)
    Q_PROPERTY(VCam::TrayLensesModel* trayLensesModel READ trayLensesModel CONSTANT)
    Q_PROPERTY(QString camera READ getCamera NOTIFY cameraChanged)
    Q_PROPERTY(VCam::LensInfo currentLens READ getCurrentLens NOTIFY currentLensChanged)
    Q_PROPERTY(bool applyRetouchLens READ getApplyRetouchLens NOTIFY applyRetouchLensChanged)
    Q_PROPERTY(QUrl cacheDir READ getCacheDir WRITE setCacheDir NOTIFY cacheDirChanged)
    Q_PROPERTY(QUrl cacheDirDisplayName READ getCacheDirDisplayName NOTIFY cacheDirChanged)
    Q_PROPERTY(int cacheLimit READ getCacheLimit WRITE setCacheLimit NOTIFY cacheLimitChanged)
    Q_PROPERTY(bool initing READ isIniting NOTIFY isInitingChanged)
    Q_PROPERTY(bool fetching READ isFetching NOTIFY isFetchingChanged)
    Q_PROPERTY(QVariantMap categoryFetching READ getCategoryFetching NOTIFY categoryFetchingChanged)
    Q_PROPERTY(bool acquiring READ isAcquiring NOTIFY isAcquiringChanged)
    // The featured and community lists are empty and the catalogue gave neither: why, and
    // the catalogue's address, in `catalogueFailure`.
    Q_PROPERTY(bool catalogueNotAnswering READ isCatalogueNotAnswering NOTIFY catalogueNotAnsweringChanged)
    Q_PROPERTY(QString catalogueFailure READ getCatalogueFailure NOTIFY catalogueNotAnsweringChanged)
    // While it does not answer: the lists are being asked for again.
    Q_PROPERTY(bool catalogueAsking READ isCatalogueAsking NOTIFY catalogueNotAnsweringChanged)
public:
    LensStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
              std::shared_ptr<NetworkManager> networkManager);
    ~LensStore() override;

    void process(std::shared_ptr<Bureau::Action> action) override;
    nlohmann::json getConfig() override;
    void loadConfig(nlohmann::json config) override;

    Q_INVOKABLE VCam::LensInfo getLensInfo(const QString& lensId) const;
    Q_INVOKABLE bool isLensFavorite(const QString& lensId) const;
    Q_INVOKABLE void fetchCommunityLenses();
    Q_INVOKABLE void fetchCategoryLenses(const QString& categoryId);
    // Asks the catalogue again, at once, for every list it did not give (a retry waits otherwise).
    void retryCatalogue();
    // The wait before the catalogue is asked again by itself (0: none armed), and its end: the
    // lists asked again. Each wait is twice the one before, up to a minute, until a list answers.
    int catalogueRetryWaitMs() const;
    void catalogueRetryDue();
    Q_INVOKABLE QVariant lensData(const QString& lensId, int role) const;
    bool canFetchMoreCommunityLenses() const { return !fetching_; }
    bool canFetchMoreCategoryLenses(const QString& categoryId) const;

    QString getCamera() const { return camera_; }
    LensInfo getCurrentLens() const;
    // The processing thread could not run a lens handed to it (the core store's lensLoadFailed).
    void handleLensApplyFailure(const LensId& lensId, const QString& reason);
    bool getApplyRetouchLens() const { return applyRetouchLens_; }
    QUrl getCacheDir() const;
    QUrl getCacheDirDisplayName() const;
    int getCacheLimit() const;
    bool isIniting() const { return initing_; }
    bool isFetching() const { return fetching_; }
    QVariantMap getCategoryFetching() const { return categoryFetching_; }
    bool isAcquiring() const { return acquiring_; }
    bool isCatalogueNotAnswering() const { return catalogueNotAnswering_; }
    QString getCatalogueFailure() const { return catalogueFailure_; }
    bool isCatalogueAsking() const { return catalogueAsking_; }

    BaseLensModel* featuredLensModel() const { return featured_; }
    LimitCountProxyModel* countLimitedFeaturedLensModel() const { return countLimitedFeatured_; }
    VisualCacheLensModel* topCommunityLensModel() const;
    BaseLensModel* searchLensModel() const { return search_; }
    FavoritesLensModel* favoriteLensesModel() const { return favorites_; }
    RecentsLensModel* recentsLensModel() const { return recents_; }
    RecentsLensProxyModel* recentsLensProxyModel() const { return recentsProxy_; }
    CategoriesModel* categoriesLensModel() const { return categories_; }
    LimitCountProxyModel* countLimitedCategoriesModel() const { return countLimitedCategories_; }
    TrayLensesModel* trayLensesModel() const { return tray_; }

    // Lens activation.
    void setCurrentLensId(const LensId& lensId);
    void toggleCurrentLensId(const LensId& lensId);
    void toggleLens(ActionContext::LensActionContext context);
    void applyFirstScheduledLens(const std::vector<VCam::LensInfo>& lenses);
    void setApplyRetouchLens(bool value);
    void removeLens(const LensId& lensId);
    void validateCurrentLens();

    // Lens actions.
    void setLensFavorite(const LensId& lensId, bool value);
    void setCacheLimit(int megabytes);
    void setCacheDir(const QUrl& url);
    void saveQuorcode(const QuorcodeSavePath& target);
    void copyLensLinkToClipboard(const LensId& lensId);
    void reportLens(const LensReport& report);

    void refreshAllLensLists();
    // Ends the initialisation once both the featured and the community list have rows.
    void checkIsIniting();

    // Answers of the catalogue client, connected to its signals.
    void addScheduledLenses(const std::vector<VCam::LensInfo>& lenses);
    void addCommunityLenses(const std::vector<VCam::LensInfo>& lenses);
    void addCategories(const std::vector<VCam::CategoryInfo>& categories);
    void addCategoryLenses(const QString& categoryId, const std::vector<VCam::LensInfo>& lenses);
    void handleCommunityLensesFailure(const QString& reason);
    void handleScheduledLensesFailure(const QString& reason);
    void handleCategoriesFailed(const QString& reason);
    void handleCategoryLensesFailure(const QString& categoryId, const QString& reason);
    void handleLensSearchReceived(const QString& filter, const std::vector<VCam::LensInfo>& lenses);
    void handleLensSearchFailure(const QString& reason);
    void handleLensAcquired(const LensId& lensId, const QString& hintId);
    void handleLensAcquireFailure(const QString& reason, const LensId& lensId);
    void handleLensDownloaded(const LensId& lensId);
    void handleLensDownloadFailure(const QString& reason, const LensId& lensId);
    void handleLensInfosReceived(const std::set<LensId>& invalidIds, const std::vector<VCam::LensInfo>& lensInfos);
    void handleLensesInfoFailure(const QString& reason, const std::vector<LensId>& ids);

signals:
    void cameraChanged();
    void currentLensChanged();
    void applyRetouchLensChanged();
    void cacheDirChanged();
    void cacheLimitChanged();
    void isInitingChanged();
    void isFetchingChanged();
    void categoryFetchingChanged();
    void isAcquiringChanged();
    void catalogueNotAnsweringChanged();
    void isFavoriteChanged(const QString& lensId, bool value);
    void showHintRequested(const QString& hint, bool autoHide);
    void hideHintRequested();
    void reportLensSuccess(const QString& lensId);
    void reportLensError(const QString& lensId, const QString& message);

private:
    friend struct LensStoreTestAccess;  // the chosen and applied lenses, the cache, the catalogue client

    // `provider` replaces the catalogue client; it is then made a child of the store.
    LensStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
              std::shared_ptr<NetworkManager> networkManager, LensProvider* provider);

    void onStarted();
    void search(const QString& text);
    void onMinimizedModeChanged(bool minimized);
    void setAcquiring(bool value);
    void setCategoryFetching(const QString& categoryId, bool value);

    // A list the catalogue did not give is asked for again later.
    void armCatalogueRetry();
    // The featured or community list failed: before either answered, the window says
    // that the catalogue does not answer.
    void noteListFailure(const QString& reason);
    void noteListAnswered();
    void noteCatalogueAnswered();
    void handleCatalogueUnreachable(const QString& reason);

    QString camera_;
    LensProvider* provider_ = nullptr;
    std::shared_ptr<LensCache> lensCache_;
    std::shared_ptr<LensInfoStorage> lensInfoStorage_;
    std::shared_ptr<CategoryInfoStorage> categoryInfoStorage_;
    std::shared_ptr<NetworkManager> networkManager_;

    BaseLensModel* featured_ = nullptr;
    LimitCountProxyModel* countLimitedFeatured_ = nullptr;
    BaseLensModel* topCommunity_ = nullptr;  // a VisualCacheLensModel
    BaseLensModel* search_ = nullptr;
    FavoritesLensModel* favorites_ = nullptr;
    RecentsLensModel* recents_ = nullptr;
    RecentsLensProxyModel* recentsProxy_ = nullptr;
    CategoriesModel* categories_ = nullptr;
    LimitCountProxyModel* countLimitedCategories_ = nullptr;
    TrayLensesModel* tray_ = nullptr;

    LensId currentLensId_;
    LensId appliedLensId_;
    bool fetching_ = false;
    QVariantMap categoryFetching_;
    bool initing_ = true;
    QTimer* validationTimer_ = nullptr;
    bool acquiring_ = false;
    bool applyRetouchLens_ = false;
    bool applyFirstScheduledLens_ = false;
    QTimer* refreshDelayTimer_ = nullptr;
    RealTimer* periodicRefreshTimer_ = nullptr;
    QMetaObject::Connection firstScheduledConnection_;
    QMetaObject::Connection topCommunityInitingConnection_;
    QMetaObject::Connection featuredInitingConnection_;
    // The lists to ask for again (their last request failed).
    struct FailedLists {
        bool scheduled = false;
        bool community = false;
        bool categories = false;
        std::vector<std::vector<LensId>> lensesInfo;
    } failedLists_;
    QTimer* catalogueRetryTimer_ = nullptr;
    int catalogueRetryDelayMs_ = LensStoreConstants::CATALOGUE_RETRY_FIRST_MS;
    // The featured or the community list came since the start (or the last refresh).
    bool listsAnswered_ = false;
    bool catalogueNotAnswering_ = false;
    bool catalogueAsking_ = false;
    QString catalogueFailure_;
};

}  // namespace VCam
