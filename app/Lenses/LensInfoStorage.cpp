/*
 * Keeps lens records, favourite marks and tile colours by lens id and signals changes, so that
 * list models can refresh their rows. A record and its colour come and go together, while a
 * favourite mark may exist without a record. Models read a lens through data(), which picks the
 * field by role.
 */
#include "app/Lenses/LensInfoStorage.h"

#include <random>
#include <vector>

namespace VCam {

namespace {

// The tiles' colours, in order, built once at start-up.
const std::vector<QColor> PALETTE = [] {
    const QRgb values[] = {0x68CBF8, 0xBE9AD8, 0xF38294, 0x64CEB7, 0xFBB16B, 0xFEE28D, 0x9A9FA6,
                           0x2AB0F7, 0x9C69C6, 0xEC445D, 0x34B491, 0xF9883B, 0xFDD45E, 0x656D76,
                           0x26A2E6, 0x8C51B7, 0xDB2D46, 0x2FA583, 0xEB7934, 0xEDC44C, 0x4E565E,
                           0x239ADE, 0x8546AF, 0xD32A3C, 0x2D9E7C, 0xE27132, 0xE5BD45, 0x434A52};
    std::vector<QColor> built;
    for (const QRgb value : values)
        built.emplace_back(QColor::fromRgb(value | 0xFF000000u));
    return built;
}();

// One generator for the process, seeded from the system on the first draw.
size_t drawColourIndex(size_t count) {
    static std::mt19937 generator{std::random_device{"/dev/urandom"}()};
    // Both bounds are inclusive, so 28 colours give 0 to 27. The count must not be zero, as count
    // - 1 would wrap around.
    return std::uniform_int_distribution<size_t>(0, count - 1)(generator);
}
}  // namespace

void LensInfoStorage::addLens(const LensInfo& lens) {
    const LensId id = lens.getLensId();
    const auto it = records_.find(id);
    // Replacing a known record leaves its colour and favourite mark alone, so a tile does not
    // change colour on an update.
    if (it != records_.end()) {
        it->second = lens;
        emit lensUpdated(id);
        return;
    }
    records_.emplace(id, lens);
    // Set before the signal, so a listener that asks for the colour at once finds it.
    colours_[id] = PALETTE[drawColourIndex(PALETTE.size())];
    emit lensAdded(id);
}

void LensInfoStorage::removeLens(const LensId& lensId) {
    records_.erase(lensId);
    favourites_.erase(lensId);
    colours_.erase(lensId);
    // Sent even when nothing was stored, so lists holding an id without a record drop it too.
    emit lensRemoved(lensId);
}

bool LensInfoStorage::hasLens(const LensId& lensId) const { return records_.count(lensId) != 0; }

LensInfo LensInfoStorage::getLens(const LensId& lensId) const {
    const auto it = records_.find(lensId);
    // An unknown id gives the empty record, whose isValid() is false.
    return it == records_.end() ? LensInfo() : it->second;
}

void LensInfoStorage::setLensFavourite(const LensId& lensId, bool favourite) {
    if (favourite)
        favourites_.insert(lensId);
    else
        favourites_.erase(lensId);
    // Sent even if the mark was already as asked or the lens has no record.
    emit lensUpdated(lensId);
}

bool LensInfoStorage::isLensFavourite(const LensId& lensId) const { return favourites_.count(lensId) != 0; }

QVariant LensInfoStorage::data(const LensId& lensId, int role) const {
    const auto it = records_.find(lensId);
    // Without a record every role is empty, IsFavoriteRole included, even when isLensFavourite
    // would say true.
    if (it == records_.end())
        return {};
    const LensInfo lens = it->second;
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: return lens.getTitle();
        case AuthorRole: return lens.getAuthor();
        case AuthorPageUrlRole: return lens.getAuthorUrl();
        case IconUrlRole: return lens.getIconUrl();
        case QuorcodeUrlRole: return lens.getQuorcodeUrl();
        case IsFavoriteRole: return isLensFavourite(lensId);
        case PreviewRole: return lens.getPreviewUrl();
        case PreviewSequenceRole: return QVariant::fromValue(lens.getImageSequence());
        case MainColorRole: {
            const auto colour = colours_.find(lensId);
            return colour == colours_.end() ? QVariant() : QVariant(colour->second);
        }
        default: return {};
    }
}

}  // namespace VCam
