#include "app/LensCatalogue/NetworkLensProvider.h"

#include <QDebug>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "app/Foundation/JsonHelpers.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/LensListReader.h"
#include "app/LensCatalogue/internal/NetworkLensAcquireHelper.h"
#include "app/Network/Deployment.h"
#include "app/Network/NetworkManager.h"

namespace VCam {
namespace {

using nlohmann::json;

// The body as the JSON reader sees it: UTF-8 text.
std::string bodyText(const QByteArray& body) { return body.toStdString(); }

}  // namespace

QString NetworkLensProvider::deepLinkPrefix() {
    return Deployment::values().deepLinkSite + QStringLiteral("/unlock/?type=QUORCODE&uuid");
}

NetworkLensProvider::NetworkLensProvider(std::shared_ptr<NetworkManager> networkManager,
                                         std::shared_ptr<LensCache> lensCache, QObject* parent)
    : LensProvider(parent),
      networkManager_(std::move(networkManager)),
      lensCache_(std::move(lensCache)),
      acquireHelper_(std::make_unique<NetworkLensAcquireHelper>(networkManager_, lensCache_)) {
    connect(acquireHelper_.get(), &NetworkLensAcquireHelper::lensAcquireSucceed, this,
            &LensProvider::lensAcquireSuccess);
    connect(acquireHelper_.get(), &NetworkLensAcquireHelper::catalogueUnreachable, this,
            &LensProvider::catalogueUnreachable);
    connect(acquireHelper_.get(), &NetworkLensAcquireHelper::lensAcquireFailed, this,
            &LensProvider::lensAcquireFailure);
    connect(acquireHelper_.get(), &NetworkLensAcquireHelper::lensDownloadSucceed, this,
            &NetworkLensProvider::lensDownloadSucceed);
    connect(acquireHelper_.get(), &NetworkLensAcquireHelper::lensDownloadFailed, this,
            &NetworkLensProvider::lensDownloadFailed);
}

NetworkLensProvider::~NetworkLensProvider() = default;

NetworkRequest NetworkLensProvider::buildSheduledLensesRequest() const {
    return networkManager_->getQuorRequestBuilder()->buildGet(QStringLiteral("/explorer/scheduled"), json(),
                                                              networkManager_->getQuorRequestSignature(),
                                                              NetworkErrorHandling::ResendOnNetworkLoss);
}

NetworkRequest NetworkLensProvider::buildCommunityLensesRequest(int offset, int limit) const {
    return networkManager_->getQuorRequestBuilder()->buildGet(
        QStringLiteral("/explorer/top"),
        json{{"country", CatalogueConstants::COUNTRY.toStdString()}, {"offset", offset}, {"limit", limit}},
        networkManager_->getQuorRequestSignature(), NetworkErrorHandling::ResendOnNetworkLoss);
}

NetworkRequest NetworkLensProvider::buildCategoriesRequest() const {
    return networkManager_->getQuorRequestBuilder()->buildGet(QStringLiteral("/explorer/categories"), json(),
                                                              networkManager_->getQuorRequestSignature(),
                                                              NetworkErrorHandling::ResendOnNetworkLoss);
}

NetworkRequest NetworkLensProvider::buildCategoryLensesRequest(const QString& categoryId, int offset, int limit) const {
    return networkManager_->getQuorRequestBuilder()->buildGet(
        QStringLiteral("/explorer/category/lenses"),
        json{{"category", categoryId.toStdString()}, {"offset", offset}, {"limit", limit}},
        networkManager_->getQuorRequestSignature(), NetworkErrorHandling::ResendOnNetworkLoss);
}

NetworkRequest NetworkLensProvider::buildSearchRequest(const QString& searchText) const {
    const bool deepLink = searchText.startsWith(deepLinkPrefix(), Qt::CaseSensitive);
    return networkManager_->getQuorRequestBuilder()->buildPost(
        deepLink ? QStringLiteral("/explorer/deeplink_search") : QStringLiteral("/explorer/search"),
        json{{deepLink ? "deeplink" : "query", searchText.toStdString()}}, networkManager_->getQuorRequestSignature(),
        NetworkErrorHandling::ReportErrors);
}

NetworkRequest NetworkLensProvider::buildLensesInfoLensesRequest(const std::vector<LensId>& lensIds) const {
    json ids = json::array();
    for (const LensId& id : lensIds)
        ids.push_back(id.toLongLong());  // an id that is not a number becomes 0
    return networkManager_->getQuorRequestBuilder()->buildPost(
        QStringLiteral("/explorer/lenses"), json{{"lenses", ids}}, networkManager_->getQuorRequestSignature(),
        NetworkErrorHandling::ResendOnNetworkLoss);
}

LensListRead NetworkLensProvider::extractLensesInfo(const QByteArray& body) const {
    return readLensList(body, *lensCache_);
}

void NetworkLensProvider::requestScheduledLenses() {
    QPointer<NetworkLensProvider> self(this);
    networkManager_->doRequest(buildSheduledLensesRequest(), [self](const NetworkResponse& response) {
        if (!self)
            return;
        const QString format = QStringLiteral("Failed to receive scheduled lenses: %1");
        if (response.hasError()) {
            emit self->scheduledLensesFailure(format.arg(response.getError()));
            return;
        }
        LensListRead read = self->extractLensesInfo(response.getData());
        if (!read.error.isEmpty())
            emit self->scheduledLensesFailure(format.arg(read.error));
        emit self->scheduledLensesSuccess(read.lenses);  // what was read before an error stays
    });
}

void NetworkLensProvider::requestCommunityLenses(int offset) {
    QPointer<NetworkLensProvider> self(this);
    networkManager_->doRequest(buildCommunityLensesRequest(offset, CatalogueConstants::PAGE_SIZE),
                               [self](const NetworkResponse& response) {
                                   if (!self)
                                       return;
                                   const QString format = QStringLiteral("Failed to receive community lenses: %1");
                                   if (response.hasError()) {
                                       emit self->communityLensesFailure(format.arg(response.getError()));
                                       return;
                                   }
                                   LensListRead read = self->extractLensesInfo(response.getData());
                                   if (!read.error.isEmpty())
                                       emit self->communityLensesFailure(format.arg(read.error));
                                   else
                                       emit self->communityLensesSuccess(read.lenses);
                               });
}

void NetworkLensProvider::requestCategoryLenses(const QString& categoryId, int offset) {
    QPointer<NetworkLensProvider> self(this);
    networkManager_->doRequest(buildCategoryLensesRequest(categoryId, offset, CatalogueConstants::PAGE_SIZE),
                               [self, categoryId](const NetworkResponse& response) {
                                   if (!self)
                                       return;
                                   const QString format = QStringLiteral("Failed to receive category lenses: %1");
                                   if (response.hasError()) {
                                       emit self->categoryLensesRequestFailure(categoryId,
                                                                               format.arg(response.getError()));
                                       return;
                                   }
                                   LensListRead read = self->extractLensesInfo(response.getData());
                                   if (!read.error.isEmpty())
                                       emit self->categoryLensesRequestFailure(categoryId, format.arg(read.error));
                                   else
                                       emit self->categoryLensesRequestSuccess(categoryId, read.lenses);
                               });
}

void NetworkLensProvider::requestLensSearch(const QString& searchText) {
    networkManager_->abortRequest(lastSearchRequest_);
    QPointer<NetworkLensProvider> self(this);
    lastSearchRequest_ =
        networkManager_->doRequest(buildSearchRequest(searchText), [self, searchText](const NetworkResponse& response) {
            if (!self)
                return;
            self->lastSearchRequest_ = -1;
            const QString format = QStringLiteral("Failed to search for lenses: %1");
            if (response.hasError()) {
                emit self->lensSearchFailure(format.arg(response.getError()));
                return;
            }
            LensListRead read = self->extractLensesInfo(response.getData());
            if (!read.error.isEmpty())
                emit self->lensSearchFailure(format.arg(read.error));
            else
                emit self->lensSearchSuccess(searchText, read.lenses);
        });
}

void NetworkLensProvider::requestCategories() {
    QPointer<NetworkLensProvider> self(this);
    networkManager_->doRequest(buildCategoriesRequest(), [self](const NetworkResponse& response) {
        if (!self)
            return;
        const QString format = QStringLiteral("Failed to receive categories: %1");
        if (response.hasError()) {
            emit self->categoriesRequestFailure(format.arg(response.getError()));
            return;
        }
        std::vector<CategoryInfo> categories;
        try {
            const json answer = JsonHelpers::parse(bodyText(response.getData()), json::object());
            if (!answer.is_object())
                throw json::type_error::create(306, "cannot use value() with " + std::string(answer.type_name()),
                                               &answer);
            const auto items = answer.find("items");
            if (items != answer.end() && !items->is_null()) {
                // A member that is no list is its own one element.
                for (const json& item : *items)
                    categories.emplace_back(item);
            }
        } catch (const json::exception& e) {
            emit self->categoriesRequestFailure(
                format.arg(QStringLiteral("Can't parse responce: ") + QString::fromUtf8(e.what())));
            return;
        }
        emit self->categoriesRequestSuccess(categories);
    });
}

void NetworkLensProvider::requestLensesInfo(const std::vector<LensId>& lensIds) {
    QPointer<NetworkLensProvider> self(this);
    const std::set<LensId> requested(lensIds.begin(), lensIds.end());
    networkManager_->doRequest(buildLensesInfoLensesRequest(lensIds),
                               [self, requested, lensIds](const NetworkResponse& response) {
                                   if (!self)
                                       return;
                                   const QString format = QStringLiteral("Failed to receive lenses info: %1");
                                   if (response.getCode() == 403) {
                                       emit self->lensesInfoSuccess(requested, {});
                                       return;
                                   }
                                   if (response.hasError()) {
                                       emit self->lensesInfoFailure(format.arg(response.getError()), lensIds);
                                       return;
                                   }
                                   // No view shows this answer, and a lens left out here would count as
                                   // invalid and be taken down: every record is read (the body limit bounds it).
                                   LensListRead read = self->extractLensesInfo(response.getData());
                                   if (!read.error.isEmpty()) {
                                       emit self->lensesInfoFailure(format.arg(read.error), lensIds);
                                       return;
                                   }
                                   std::set<LensId> invalid = requested;
                                   for (const LensInfo& lens : read.lenses)
                                       invalid.erase(lens.getLensId());
                                   emit self->lensesInfoSuccess(invalid, read.lenses);
                               });
}

void NetworkLensProvider::requestLensAcquire(const LensId& lensId) { acquireHelper_->acquireLens(lensId); }

void NetworkLensProvider::checkForUpdates(const LensId& lensId) { acquireHelper_->checkForUpdatesInBackground(lensId); }

}  // namespace VCam
