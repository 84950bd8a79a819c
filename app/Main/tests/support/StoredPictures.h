#pragma once
// Compares what a window shows with a picture kept beside the tests. A pixel
// differs when one of its channels differs by more than CHANNEL_DIFFERENCE; a
// grab matches its stored picture when at most MAX_DIFFERING_SHARE of its pixels
// differ, no BLOCK x BLOCK square holds more than MAX_DIFFERING_IN_BLOCK of
// them, and the mean channel difference stays under MAX_MEAN_DIFFERENCE. On a mismatch the grab and a
// difference picture are written to the mismatch folder and named in the
// message. With QUOR_UPDATE_REFERENCE_PICTURES=1 a check rewrites the stored
// picture instead of comparing.

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QQuickItem;

namespace VCamTest {

namespace StoredPictureTolerance {
// Anti-aliasing and blending may differ a little between processors.
inline constexpr int CHANNEL_DIFFERENCE = 24;
// 0.1 %: about 890 pixels of a 950 x 933 window.
inline constexpr double MAX_DIFFERING_SHARE = 0.001;
// A missing small icon or a button moved by a few pixels changes a hundred pixels
// or more in one place: the window-wide share alone would let them pass.
inline constexpr int BLOCK = 16;
inline constexpr int MAX_DIFFERING_IN_BLOCK = 16;
// Of 255, over every pixel and colour channel.
inline constexpr double MAX_MEAN_DIFFERENCE = 0.25;
}  // namespace StoredPictureTolerance

inline constexpr int BLOCK_PIXELS = StoredPictureTolerance::BLOCK * StoredPictureTolerance::BLOCK;

struct PictureDifference {
    bool sameSize = false;
    double differingShare = 1;
    double meanDifference = 255;
    // The most differing pixels in one block.
    int mostInABlock = BLOCK_PIXELS;
    // The stored picture faded, differing pixels in red, smaller differences in yellow.
    QImage picture;
    bool withinTolerance() const;
    QString describe() const;
};

PictureDifference comparePictures(const QImage& stored, const QImage& grabbed);

class StoredPictures : public QObject {
    Q_OBJECT
public:
    // `storedFolder` holds "<name>.png"; mismatches go to `mismatchFolder`.
    StoredPictures(QString storedFolder, QString mismatchFolder);

    // What `item` shows, from its window, against the stored picture `name`: empty
    // when it matches (or the stored picture was rewritten), else why not, naming
    // the written grab and difference pictures.
    Q_INVOKABLE QString check(QQuickItem* item, const QString& name) const;
    // {matches, differingShare, mostInABlock, meanDifference}; nothing is written.
    Q_INVOKABLE QVariantMap compare(QQuickItem* item, const QString& name) const;
    Q_INVOKABLE bool updating() const { return updating_; }

private:
    QString storedPath(const QString& name) const;

    QString storedFolder_;
    QString mismatchFolder_;
    bool updating_ = false;
};

}  // namespace VCamTest
