#pragma once
// The application's fixed values. Texts that are translated are built on first
// use: before main there is no application object to translate them.

#include <QString>

namespace VCam::Constants::General {

inline const QString INVALID_LENS_ID = QStringLiteral("-1");

// The creator page of a lens author; %1 is the percent-encoded creator slug.
inline const QString AUTHOR_PAGE_URL_TEMPLATE = QStringLiteral("https://studio.quor.com/creator/%1");

// Shown when a consumer asks for another picture size than the one published.
QString FRAME_SCALING_PERFORMANCE_WARNING_SHORT();

}  // namespace VCam::Constants::General
