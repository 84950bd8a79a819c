/*
 * Fills the lens lists the interface shows and keeps them fresh, while also handling lens actions
 * and saved settings. Requests go out through provider_, and its signals bring answers back to
 * slots that put them in the models or note a failure. Failed lists are flagged in failedLists_
 * and asked for again by one timer whose waits grow, while listsAnswered_ and
 * catalogueNotAnswering_ decide what the window is told. loadConfig has to run before the Started
 * action, which asks for the records of the favorites and recents it loaded.
 */
#include "app/Stores/LensStore.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/Actions/ActionProvider.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/RealTimer.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/LensListModels.h"
#include "app/LensModels/RecentsLensModel.h"
#include "app/Lenses/LensInfo.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/Deployment.h"

namespace VCam {

namespace {
namespace Keys {
// getConfig and loadConfig share these names: changing one makes a saved value go unread and its
// default take over.
constexpr const char* CACHE = "cache";
constexpr const char* RECENTS = "recents";
constexpr const char* RETOUCH = "retouch";
constexpr const char* APPLY_FIRST_SCHEDULED = "apply_first_scheduled";
constexpr const char* FAVORITES = "favorites";
}  // namespace Keys
}  // namespace

// The null provider makes the other constructor build a NetworkLensProvider.
LensStore::LensStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
                     std::shared_ptr<NetworkManager> networkManager)
    : LensStore(actionProvider, std::move(lensInfoStorage), std::move(networkManager), nullptr) {}

// categoryInfoStorage_ is built from the member lensInfoStorage_, as the parameter has been moved
// from by then. Members are initialised in the order they are declared, so lensInfoStorage_ must
// stay declared before it. A provider passed in becomes a child of the store and is deleted with
// it.
LensStore::LensStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
                     std::shared_ptr<NetworkManager> networkManager, LensProvider* provider)
    : Store(actionProvider),
      lensInfoStorage_(std::move(lensInfoStorage)),
      categoryInfoStorage_(std::make_shared<CategoryInfoStorage>(lensInfoStorage_)),
      networkManager_(std::move(networkManager)),
      currentLensId_(Constants::General::INVALID_LENS_ID),
      appliedLensId_(Constants::General::INVALID_LENS_ID) {
    // The model properties carry their own classes: QML reads them only once registered.
    qRegisterMetaType<BaseLensModel*>();
    qRegisterMetaType<LimitCountProxyModel*>();
    qRegisterMetaType<VisualCacheLensModel*>();
    qRegisterMetaType<FavoritesLensModel*>();
    qRegisterMetaType<RecentsLensModel*>();
    // Its meta object is QSortFilterProxyModel's: the property's own spelling is registered too.
    qRegisterMetaType<RecentsLensProxyModel*>("VCam::RecentsLensProxyModel*");
    qRegisterMetaType<CategoriesModel*>();
    qRegisterMetaType<TrayLensesModel*>("VCam::TrayLensesModel*");
    featured_ = new BaseLensModel(lensInfoStorage_, this);
    countLimitedFeatured_ = new LimitCountProxyModel(this);
    topCommunity_ = new VisualCacheLensModel(lensInfoStorage_, this);
    search_ = new BaseLensModel(lensInfoStorage_, this);
    favorites_ = new FavoritesLensModel(lensInfoStorage_, this);
    recents_ = new RecentsLensModel(lensInfoStorage_, this);
    recentsProxy_ = new RecentsLensProxyModel(this);
    categories_ = new CategoriesModel(categoryInfoStorage_, lensInfoStorage_, this);
    countLimitedCategories_ = new LimitCountProxyModel(this);
    tray_ = new TrayLensesModel(lensInfoStorage_, recents_, featured_, this);

    countLimitedFeatured_->setSourceModel(featured_);
    // fetching_ holds back the next community page while one is on its way; addCommunityLenses and
    // the failure handler release it.
    topCommunity_->setCanFetchGetter([this] { return !fetching_; });
    topCommunity_->setAutoFetchingEnabled(false);
    categories_->setCanFetchCategoryLensesGetter(
        [this](const QString& categoryId) { return canFetchMoreCategoryLenses(categoryId); });
    countLimitedCategories_->setSourceModel(categories_);
    recentsProxy_->setSourceModel(recents_);
    // Only the proxy is sorted; recents_ keeps its own order, which the tray model also reads.
    recentsProxy_->sort(0, Qt::DescendingOrder);

    // The cache comes before the provider because NetworkLensProvider takes it.
    lensCache_ = std::make_shared<LensCache>();
    provider_ = provider ? provider : new NetworkLensProvider(networkManager_, lensCache_, this);
    provider_->setParent(this);

    // Download signals belong to the network provider alone; with another kind of provider these
    // two slots are not connected.
    if (auto* network = qobject_cast<NetworkLensProvider*>(provider_)) {
        connect(network, &NetworkLensProvider::lensDownloadSucceed, this, &LensStore::handleLensDownloaded);
        connect(network, &NetworkLensProvider::lensDownloadFailed, this, &LensStore::handleLensDownloadFailure);
    }
    connect(provider_, &LensProvider::communityLensesSuccess, this, &LensStore::addCommunityLenses);
    connect(provider_, &LensProvider::communityLensesFailure, this, &LensStore::handleCommunityLensesFailure);
    connect(provider_, &LensProvider::categoryLensesRequestSuccess, this, &LensStore::addCategoryLenses);
    connect(provider_, &LensProvider::categoryLensesRequestFailure, this, &LensStore::handleCategoryLensesFailure);
    connect(provider_, &LensProvider::scheduledLensesSuccess, this, &LensStore::addScheduledLenses);
    // Qt calls slots in the order they were connected, so addScheduledLenses has already filled
    // featured_ when this one runs. The connection is kept for loadConfig to cut when the first
    // scheduled lens is not to be applied.
    firstScheduledConnection_ =
        connect(provider_, &LensProvider::scheduledLensesSuccess, this, &LensStore::applyFirstScheduledLens);
    connect(provider_, &LensProvider::scheduledLensesFailure, this, &LensStore::handleScheduledLensesFailure);
    connect(provider_, &LensProvider::categoriesRequestSuccess, this, &LensStore::addCategories);
    connect(provider_, &LensProvider::categoriesRequestFailure, this, &LensStore::handleCategoriesFailed);
    connect(provider_, &LensProvider::lensAcquireSuccess, this, &LensStore::handleLensAcquired);
    connect(provider_, &LensProvider::catalogueUnreachable, this, &LensStore::handleCatalogueUnreachable);
    connect(provider_, &LensProvider::lensAcquireFailure, this, &LensStore::handleLensAcquireFailure);
    connect(provider_, &LensProvider::lensesInfoSuccess, this, &LensStore::handleLensInfosReceived);
    connect(provider_, &LensProvider::lensesInfoFailure, this, &LensStore::handleLensesInfoFailure);
    connect(provider_, &LensProvider::lensSearchSuccess, this, &LensStore::handleLensSearchReceived);
    connect(provider_, &LensProvider::lensSearchFailure, this, &LensStore::handleLensSearchFailure);

    validationTimer_ = new QTimer(this);
    validationTimer_->setInterval(LensStoreConstants::VALIDATION_INTERVAL_MS);
    connect(validationTimer_, &QTimer::timeout, this, &LensStore::validateCurrentLens);

    connect(topCommunity_, &BaseLensModel::fetchMoreRequested, this, &LensStore::fetchCommunityLenses);
    connect(categories_, &CategoriesModel::fetchMoreRequested, this, &LensStore::fetchCategoryLenses);
    // Both connections are kept so that checkIsIniting can drop them once the two lists have rows.
    topCommunityInitingConnection_ =
        connect(topCommunity_, &QAbstractItemModel::rowsInserted, this, &LensStore::checkIsIniting);
    featuredInitingConnection_ =
        connect(featured_, &QAbstractItemModel::rowsInserted, this, &LensStore::checkIsIniting);

    periodicRefreshTimer_ = new RealTimer(LensStoreConstants::PERIODIC_REFRESH_MS, this);
    connect(periodicRefreshTimer_, &RealTimer::timeout, this, &LensStore::refreshAllLensLists);
    refreshDelayTimer_ = new QTimer(this);
    refreshDelayTimer_->setInterval(LensStoreConstants::REFRESH_DELAY_MS);
    refreshDelayTimer_->setSingleShot(true);
    // The first refresh comes when the delay ends, and the periodic ones are counted from there.
    connect(refreshDelayTimer_, &QTimer::timeout, this, [this] {
        refreshAllLensLists();
        periodicRefreshTimer_->start();
    });
    catalogueRetryTimer_ = new QTimer(this);
    catalogueRetryTimer_->setSingleShot(true);
    connect(catalogueRetryTimer_, &QTimer::timeout, this, &LensStore::catalogueRetryDue);
}

// Gives the whole length of the current wait, not what remains of it, and 0 when no retry is due.
int LensStore::catalogueRetryWaitMs() const {
    return catalogueRetryTimer_->isActive() ? catalogueRetryTimer_->interval() : 0;
}

void LensStore::catalogueRetryDue() { retryCatalogue(); }

LensStore::~LensStore() = default;

// The cast holds because the constructor builds topCommunity_ as a VisualCacheLensModel; changing
// the class there breaks it here.
VisualCacheLensModel* LensStore::topCommunityLensModel() const {
    return static_cast<VisualCacheLensModel*>(topCommunity_);
}

// Turns each action into a call on the store, a model or the cache; types not listed here are
// ignored.
void LensStore::process(std::shared_ptr<Bureau::Action> action) {
    const QVariant& payload = action->payload;
    switch (static_cast<ActionType>(action->type)) {
        case ActionType::Started: onStarted(); break;
        case ActionType::SetInputCamera:
            camera_ = payload.toString();
            emit cameraChanged();
            break;
        case ActionType::SetActiveLensId:
            setCurrentLensId(qvariant_cast<LensActivationEvent>(payload).lensId);
            actionProvider_.notifyActiveLensChanged(lensInfoStorage_->getLens(currentLensId_));
            break;
        case ActionType::ToggleActiveLensId:
            toggleCurrentLensId(qvariant_cast<LensActivationEvent>(payload).lensId);
            // The lens is looked up from currentLensId_ after the toggle, so what is announced is
            // the lens left current, not the id in the payload.
            actionProvider_.notifyActiveLensChanged(lensInfoStorage_->getLens(currentLensId_));
            break;
        case ActionType::SetLensFavorite: {
            const auto favorite = qvariant_cast<LensFavorite>(payload);
            setLensFavorite(favorite.lensId, favorite.value);
            break;
        }
        case ActionType::SetSearchFilter: search(payload.toString()); break;
        case ActionType::ToggleLens: toggleLens(static_cast<ActionContext::LensActionContext>(payload.toInt())); break;
        case ActionType::TakeDownLens: removeLens(payload.toString()); break;
        case ActionType::NotifyRecentsOpened: recents_->setRecentsLocked(true); break;
        case ActionType::NotifyRecentsClosed: recents_->setRecentsLocked(false); break;
        case ActionType::SetCacheLimit: setCacheLimit(payload.toInt()); break;
        case ActionType::SetApplyRetouchLens: setApplyRetouchLens(payload.toBool()); break;
        case ActionType::SetCacheDir: setCacheDir(QUrl(payload.toString())); break;
        case ActionType::ClearCache:
            lensCache_->clear();
            actionProvider_.showPopupMessage(Constants::General::LENS_CACHE_CLEARED_MESSAGE, MessageType::Info);
            break;
        case ActionType::ClearFavorites:
            favorites_->clear();
            actionProvider_.showPopupMessage(Constants::General::LENS_FAVORITES_CLEARED_MESSAGE, MessageType::Info);
            break;
        case ActionType::ClearRecents:
            recents_->clear();
            actionProvider_.showPopupMessage(Constants::General::LENS_RECENTS_CLEARED_MESSAGE, MessageType::Info);
            break;
        case ActionType::SaveQuorcode: saveQuorcode(qvariant_cast<QuorcodeSavePath>(payload)); break;
        case ActionType::CopyLensLink: copyLensLinkToClipboard(qvariant_cast<CopyLensLink>(payload).lensId); break;
        case ActionType::ReportLens: reportLens(qvariant_cast<LensReport>(payload)); break;
        case ActionType::ShowLensHint:
            emit showHintRequested(Constants::Hints::getHint(payload.toString()), false);
            break;
        case ActionType::HideLensHint: emit hideHintRequested(); break;
        case ActionType::NotifyMinimizedModeChanged: onMinimizedModeChanged(payload.toBool()); break;
        case ActionType::RetryCatalogue: retryCatalogue(); break;
        default: break;
    }
}

// ---- Lists ----

void LensStore::onStarted() {
    provider_->requestLensesInfo(favorites_->getLensIds());
    provider_->requestLensesInfo(recents_->getLensIds());
    provider_->requestScheduledLenses();
    provider_->requestCategories();
    provider_->requestCommunityLenses(topCommunity_->getLensCount());
    fetching_ = true;
    emit isFetchingChanged();
    actionProvider_.notifyFavoriteLensesCounted(favorites_->rowCount());
}

// The number of lenses already held goes with the request, 0 for an empty list and 40 once 40 are
// in. fetching_ then blocks another page until this one is answered.
void LensStore::fetchCommunityLenses() {
    provider_->requestCommunityLenses(topCommunity_->getLensCount());
    fetching_ = true;
    emit isFetchingChanged();
}

void LensStore::fetchCategoryLenses(const QString& categoryId) {
    // A category without a model is asked for from 0.
    BaseLensModel* model = categories_->getLensModel(categoryId);
    provider_->requestCategoryLenses(categoryId, model ? model->rowCount() : 0);
    setCategoryFetching(categoryId, true);
}

bool LensStore::canFetchMoreCategoryLenses(const QString& categoryId) const {
    // A category never asked for has no entry, which reads as false, so its first page may be
    // fetched.
    return !categoryFetching_.value(categoryId).toBool();
}

void LensStore::setCategoryFetching(const QString& categoryId, bool value) {
    categoryFetching_[categoryId] = value;
    emit categoryFetchingChanged();
}

void LensStore::addScheduledLenses(const std::vector<LensInfo>& lenses) {
    // A body that could not be read comes as a failure followed by what was read before the
    // error: when that is nothing, the catalogue did not answer, and the wait keeps growing.
    const bool answered = !lenses.empty() || !failedLists_.scheduled;
    // An empty list with no failure noted before it is still an answer and ends the not-answering
    // state.
    featured_->addLenses(lenses);
    if (answered)
        noteListAnswered();
}

void LensStore::addCommunityLenses(const std::vector<LensInfo>& lenses) {
    // The lenses go in while fetching_ is still true, so a view reacting to the new rows cannot
    // ask for the next page halfway through.
    topCommunity_->addLenses(lenses);
    noteListAnswered();
    fetching_ = false;
    emit isFetchingChanged();
}

void LensStore::addCategories(const std::vector<CategoryInfo>& categories) {
    categories_->addCategories(categories);
    // The catalogue answers: when it was said not to, with the lists kept, this may be all
    // that was asked again.
    noteListAnswered();
}

void LensStore::addCategoryLenses(const QString& categoryId, const std::vector<LensInfo>& lenses) {
    // A refresh may have cleared the category while its lenses were on the way. They are dropped
    // then, but the fetching flag is cleared all the same, or the category could never be fetched
    // again.
    if (BaseLensModel* model = categories_->getLensModel(categoryId))
        model->addLenses(lenses);
    setCategoryFetching(categoryId, false);
}

// A failed page ends its request: the next page may be asked for again (scrolling asks for
// it; a failed first page is asked for again after a while).
void LensStore::handleCommunityLensesFailure(const QString& reason) {
    qCritical() << reason;
    fetching_ = false;
    emit isFetchingChanged();
    // While the catalogue is said not to answer, a failed page is one more failed try, even
    // with the lists kept from before: it ends the asking, so "Try again" is offered again.
    if (topCommunity_->getLensCount() == 0 || !listsAnswered_) {
        // With 40 lenses held and the catalogue answering, a failed page sets no flag and starts
        // no timer.
        failedLists_.community = true;
        noteListFailure(reason);
    }
}

void LensStore::handleScheduledLensesFailure(const QString& reason) {
    qCritical() << reason;
    failedLists_.scheduled = true;
    noteListFailure(reason);
}

// Missing categories are retried but not reported to the window: only noteListFailure raises
// catalogueNotAnswering_, and it is not called here.
void LensStore::handleCategoriesFailed(const QString& reason) {
    qCritical() << reason;
    failedLists_.categories = true;
    armCatalogueRetry();
}

// The next wait doubles when this one starts, so that what happens while it runs cannot leave
// the schedule half grown.
void LensStore::armCatalogueRetry() {
    // One wait serves every failed list, since retryCatalogue takes all the flags together; a
    // failure during the wait neither restarts nor lengthens it.
    if (catalogueRetryTimer_->isActive())
        return;
    // With the delay at 30000, this waits 30 s and leaves 60000 for the next time, or the longest
    // wait if that is less.
    catalogueRetryTimer_->start(catalogueRetryDelayMs_);
    catalogueRetryDelayMs_ = std::min(2 * catalogueRetryDelayMs_, LensStoreConstants::CATALOGUE_RETRY_LONGEST_MS);
}

void LensStore::noteListFailure(const QString& reason) {
    // The timer is armed first because the warning below reads its remaining time. Once a list has
    // answered, a failure is only retried and the window is not told.
    armCatalogueRetry();
    if (listsAnswered_)
        return;
    const QString failure = Deployment::values().lensServerOrigin + QStringLiteral(": ") + reason;
    // The same failure again changes nothing on screen, unless a retry was shown as running: then
    // the signal is needed to end it.
    if (catalogueNotAnswering_ && failure == catalogueFailure_ && !catalogueAsking_)
        return;
    // Logged only when the outage begins, not for each failed retry. The division drops the
    // fraction, so 29999 ms reads as 29 s.
    if (!catalogueNotAnswering_)
        qWarning().noquote() << QStringLiteral("The lens catalogue does not answer: asked again in %1 s")
                                    .arg(catalogueRetryTimer_->remainingTime() / 1000);
    catalogueNotAnswering_ = true;
    catalogueAsking_ = false;
    catalogueFailure_ = failure;
    emit catalogueNotAnsweringChanged();
}

void LensStore::handleCatalogueUnreachable(const QString& reason) {
    // A catalogue that stopped after its lists came: the lists stay, but the window says it does
    // not answer and offers to try again, and every list is asked for again until one answers.
    listsAnswered_ = false;
    // listsAnswered_ had to be cleared before this point: while it is true, noteListFailure
    // returns before telling the window.
    failedLists_.scheduled = failedLists_.community = failedLists_.categories = true;
    noteListFailure(reason);
}

// An answer while a failed list waits says nothing of that list: its waits keep growing. Once
// nothing waits, the next failure waits the first wait again.
void LensStore::noteCatalogueAnswered() {
    if (!catalogueRetryTimer_->isActive())
        catalogueRetryDelayMs_ = LensStoreConstants::CATALOGUE_RETRY_FIRST_MS;
}

void LensStore::noteListAnswered() {
    // Stays true until a refresh or an unreachable catalogue clears it.
    listsAnswered_ = true;
    noteCatalogueAnswered();
    if (!catalogueNotAnswering_)
        return;
    catalogueNotAnswering_ = false;
    catalogueAsking_ = false;
    catalogueFailure_.clear();
    emit catalogueNotAnsweringChanged();
}

// Runs when the wait ends and also when the user asks. The timer must be stopped first, because
// armCatalogueRetry does nothing while it runs and a new failure would then get no wait of its
// own.
void LensStore::retryCatalogue() {
    catalogueRetryTimer_->stop();
    // The flags are taken and cleared before any request goes out, so that a failure of these
    // requests is recorded afresh and not wiped afterwards.
    const FailedLists failed = std::exchange(failedLists_, {});
    // A list read in part keeps what was read.
    if (failed.scheduled && featured_->rowCount() == 0)
        provider_->requestScheduledLenses();
    if (failed.categories)
        provider_->requestCategories();
    // A community page already on its way will bring its own answer or failure, so it is not asked
    // for twice.
    if (failed.community && !fetching_)
        fetchCommunityLenses();
    for (const std::vector<LensId>& ids : failed.lensesInfo)
        provider_->requestLensesInfo(ids);
    // Categories and lens records alone do not show the window as asking. The next list failure or
    // answer sets catalogueAsking_ back, and one signal serves both flags.
    if (catalogueNotAnswering_ && (failed.scheduled || failed.community) && !catalogueAsking_) {
        catalogueAsking_ = true;
        emit catalogueNotAnsweringChanged();
    }
}

void LensStore::handleCategoryLensesFailure(const QString& categoryId, const QString& reason) {
    qCritical() << categoryId << reason;
    setCategoryFetching(categoryId, false);
}

void LensStore::checkIsIniting() {
    // Either list may fill first, so each insertion checks both. This happens once: a later
    // refresh empties the lists without setting initing_ again.
    if (!initing_ || topCommunity_->rowCount() == 0 || featured_->rowCount() == 0)
        return;
    initing_ = false;
    emit isInitingChanged();
    disconnect(topCommunityInitingConnection_);
    disconnect(featuredInitingConnection_);
}

void LensStore::refreshAllLensLists() {
    qInfo() << "Refreshing lenses...";
    // The lists are about to be empty, so a failure from here on has to reach the window again and
    // not be retried silently.
    listsAnswered_ = false;
    // Cleared before the requests, so the community list starts again from 0. Search results,
    // favorites and recents are left as they are.
    featured_->clear();
    categories_->clear();
    topCommunity_->clear();
    provider_->requestScheduledLenses();
    provider_->requestCategories();
    provider_->requestCommunityLenses(0);
}

// Lists are refreshed only while minimized, and only after the delay: coming back before it ends
// cancels the refresh altogether.
void LensStore::onMinimizedModeChanged(bool minimized) {
    if (minimized) {
        refreshDelayTimer_->start();
        return;
    }
    refreshDelayTimer_->stop();
    periodicRefreshTimer_->stop();
}

void LensStore::search(const QString& text) {
    // Clearing the search field sends nothing and leaves the last results in the model.
    if (text.isEmpty())
        return;
    provider_->requestLensSearch(text.trimmed());
}

void LensStore::handleLensSearchReceived(const QString&, const std::vector<LensInfo>& lenses) {
    // Each answer replaces the results before it; a failed search empties them too, so old results
    // do not pass for the new query's.
    search_->clear();
    search_->addLenses(lenses);
}

void LensStore::handleLensSearchFailure(const QString& reason) {
    qCritical() << reason;
    search_->clear();
}

// ---- Queries ----

LensInfo LensStore::getLensInfo(const QString& lensId) const { return lensInfoStorage_->getLens(lensId); }

bool LensStore::isLensFavorite(const QString& lensId) const { return favorites_->hasLensId(lensId); }

QVariant LensStore::lensData(const QString& lensId, int role) const { return lensInfoStorage_->data(lensId, role); }

LensInfo LensStore::getCurrentLens() const { return lensInfoStorage_->getLens(currentLensId_); }

// ---- Settings ----

nlohmann::json LensStore::getConfig() {
    nlohmann::json section = nlohmann::json::object();
    section[Keys::CACHE] = lensCache_->getConfig();
    // Only a limited number of recents is written, while the model may hold more.
    section[Keys::RECENTS] = recents_->saveData(LensStoreConstants::SAVED_RECENTS);
    section[Keys::RETOUCH] = applyRetouchLens_;
    section[Keys::APPLY_FIRST_SCHEDULED] = applyFirstScheduledLens_;
    nlohmann::json favorites = nlohmann::json::array();
    for (const LensId& id : favorites_->getLensIds())
        favorites.push_back(id.toStdString());
    section[Keys::FAVORITES] = std::move(favorites);
    return section;
}

// The defaults apply only to missing keys: nlohmann's value() throws when config is not an object,
// and get throws when a favorite is not a string. An empty object gives no favorites or recents
// and leaves both switches on.
void LensStore::loadConfig(nlohmann::json config) {
    lensCache_->loadConfig(config.value(Keys::CACHE, nlohmann::json::object()));
    std::vector<LensId> favorites;
    for (const std::string& id : config.value(Keys::FAVORITES, nlohmann::json::array()).get<std::vector<std::string>>())
        favorites.push_back(QString::fromStdString(id));
    favorites_->addLensIds(favorites);
    recents_->loadData(config.value(Keys::RECENTS, nlohmann::json::object()));
    setApplyRetouchLens(config.value(Keys::RETOUCH, true));
    applyFirstScheduledLens_ = config.value(Keys::APPLY_FIRST_SCHEDULED, true);
    // Takes effect only if it runs before the first scheduled answer. Loading a config with the
    // switch on later does not connect it again.
    if (!applyFirstScheduledLens_)
        disconnect(firstScheduledConnection_);
}

}  // namespace VCam
