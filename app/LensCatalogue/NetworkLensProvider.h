/*
 * Offers the lens catalogue as a set of asynchronous calls: the public requests return nothing,
 * and private const builders supply the NetworkRequest values behind them. The network manager and
 * lens cache are shared with other owners, while the helper that acquires a single lens belongs to
 * this object alone. Lens lists are read from raw answer bodies in one place, extractLensesInfo.
 */
#pragma once
// The catalogue client of the lens server.

#include <memory>

#include "app/LensCatalogue/LensListReader.h"
#include "app/LensCatalogue/LensProvider.h"
#include "app/Network/NetworkRequest.h"

namespace VCam {

class LensCache;
class NetworkLensAcquireHelper;
class NetworkManager;

namespace CatalogueConstants {
constexpr int PAGE_SIZE = 32;
// Being inline, this is one object for the whole program; a plain namespace-scope const would give
// each including file its own copy.
inline const QString COUNTRY = QStringLiteral("US");
}  // namespace CatalogueConstants

class NetworkLensProvider : public LensProvider {
    Q_OBJECT
public:
    NetworkLensProvider(std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<LensCache> lensCache,
                        QObject* parent = nullptr);
    // Must be defined where NetworkLensAcquireHelper is a complete type, because the unique_ptr
    // member deletes it and this header merely forward-declares it.
    ~NetworkLensProvider() override;

    void checkForUpdates(const LensId& lensId) override;
    void requestScheduledLenses() override;
    void requestLensAcquire(const LensId& lensId) override;
    void requestCommunityLenses(int offset) override;
    void requestLensesInfo(const std::vector<LensId>& lensIds) override;
    void requestLensSearch(const QString& searchText) override;
    void requestCategories() override;
    void requestCategoryLenses(const QString& categoryId, int offset) override;

signals:
    void lensDownloadSucceed(const LensId& lensId);
    void lensDownloadFailed(const QString& reason, const LensId& lensId);

private:
    // The public lens-unlock page of the maker's site; a search text that
    // begins with it (case-sensitive) is a deep link.
    static QString deepLinkPrefix();

    // The builders are const, so making a request leaves members such as lastSearchRequest_
    // unchanged.
    NetworkRequest buildSheduledLensesRequest() const;
    NetworkRequest buildCommunityLensesRequest(int offset, int limit) const;
    NetworkRequest buildCategoriesRequest() const;
    NetworkRequest buildCategoryLensesRequest(const QString& categoryId, int offset, int limit) const;
    NetworkRequest buildSearchRequest(const QString& searchText) const;
    NetworkRequest buildLensesInfoLensesRequest(const std::vector<LensId>& lensIds) const;
    LensListRead extractLensesInfo(const QByteArray& body) const;

    std::shared_ptr<NetworkManager> networkManager_;
    std::shared_ptr<LensCache> lensCache_;
    std::unique_ptr<NetworkLensAcquireHelper> acquireHelper_;
    int lastSearchRequest_ = -1;
};

}  // namespace VCam
