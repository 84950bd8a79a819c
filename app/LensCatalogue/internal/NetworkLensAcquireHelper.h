#pragma once
// Brings one lens from the lens server into the lens cache: unlock (the
// archive's address, signature and hint), download, repack a zip package, store,
// check, all in the answer's callback. A cached lens that passes its check is reported
// at once. A new acquisition silently abandons the one in flight. GUI thread only.

#include <QObject>
#include <QString>
#include <memory>
#include <set>

#include "app/Lenses/LensId.h"
#include "app/Network/NetworkRequest.h"

namespace VCam {

class LensCache;
class NetworkManager;

class NetworkLensAcquireHelper : public QObject {
    Q_OBJECT
public:
    enum class Step { Idle = 0, Unlock = 1, Download = 2, Finished = 3 };

    NetworkLensAcquireHelper(std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<LensCache> lensCache,
                             QObject* parent = nullptr);
    ~NetworkLensAcquireHelper() override;

    void acquireLens(const LensId& lensId);
    // Asks the server whether the cached lens changed; a changed one is
    // downloaded again at its next acquisition.
    void checkForUpdatesInBackground(const LensId& lensId);

    NetworkRequest buildUnlockRequest(const LensId& lensId) const;
    NetworkRequest buildLensArchieveRequest(const QString& address) const;

    void setStep(Step step);
    void unlock();
    void downloadLensArchive();
    void clear();

signals:
    void lensAcquireSucceed(const LensId& lensId, const QString& hintId);
    void lensAcquireFailed(const QString& error, const LensId& lensId);
    void lensDownloadSucceed(const LensId& lensId);
    void lensDownloadFailed(const QString& error, const LensId& lensId);
    // The catalogue did not answer at the network level (refused, unreachable, timed out):
    // before the acquisition's failure is reported.
    void catalogueUnreachable(const QString& reason);

private:
    friend struct NetworkLensAcquireHelperTestAccess;  // reads the step and the lenses marked for update

    void finish(const QString& error);
    void onUnlockAnswer(const NetworkResponse& response);
    void onArchiveAnswer(const NetworkResponse& response);
    void onArchiveStored(const QString& error);

    std::shared_ptr<NetworkManager> networkManager_;
    std::shared_ptr<LensCache> lensCache_;
    std::set<QString> lensesToUpdate_;
    Step step_ = Step::Idle;
    Step previousStep_ = Step::Idle;
    LensId lensId_;
    QString hintId_;
    QString signature_;
    QString archiveAddress_;
    bool archiveIsLns_ = false;
    QString error_;
    int requestId_ = -1;
};

}  // namespace VCam
