#pragma once
// Every lens record the application knows, by lens id, with the favourite
// marks and the colour each lens tile shows until its preview has loaded.
// One instance, shared by the lens store and the list models; GUI thread only.

#include <QColor>
#include <QObject>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <map>
#include <set>

#include "app/Lenses/LensInfo.h"

namespace VCam {

class LensInfoStorage : public QObject {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        AuthorRole,
        AuthorPageUrlRole,
        IconUrlRole,
        QuorcodeUrlRole,
        IsFavoriteRole,
        PreviewRole,
        PreviewSequenceRole,
        MainColorRole,
        InfoRolesCount,
    };
    Q_ENUM(Role)

    // Adds the record, or replaces the stored one of the same id (its favourite
    // mark and colour stay).
    void addLens(const LensInfo& lens);
    void removeLens(const LensId& lensId);
    bool hasLens(const LensId& lensId) const;
    // The empty record when the id has none.
    LensInfo getLens(const LensId& lensId) const;
    void setLensFavourite(const LensId& lensId, bool favourite);
    bool isLensFavourite(const LensId& lensId) const;
    // Invalid for an id without record and for roles outside the table.
    QVariant data(const LensId& lensId, int role) const;

signals:
    void lensAdded(const LensId& lensId);
    void lensUpdated(const LensId& lensId);
    void lensRemoved(const LensId& lensId);

private:
    std::map<LensId, LensInfo> records_;
    std::set<LensId> favourites_;
    std::map<LensId, QColor> colours_;
};

}  // namespace VCam
