#pragma once
// Reading a lens-list answer of the lens server ("lenses": objects with a
// string "unlockable_id") into lens records with their cache folders.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

#include "app/Lenses/LensInfo.h"

namespace VCam {

class LensCache;

struct LensListRead {
    std::vector<LensInfo> lenses;  // also those read before an error
    QString error;                 // empty on success
};

// No JSON: the reader's message. A wrong shape or type: "Unexpected LensInfo
// format: ..." with the records read until then. Lenses whose id could not
// name a cache folder are left out.
LensListRead readLensList(const QByteArray& body, const LensCache& cache);

}  // namespace VCam
