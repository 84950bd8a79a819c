#pragma once
// What identifies the application to its servers, and which reply errors mean
// that the network (rather than the request) failed.

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

namespace VCam::Constants::Network {

// The lens server's origin followed by "/vc/v1", built at the first call and kept;
// request paths are appended as they are.
QString getLensServerUrl();
// The analytics server's origin followed by "/vc".
QString getAnalyticsUrl();
// "QuorCamera/<four-part version> (<operating system's product name and version>)", built once.
QString getUserAgentString();
// The network or the server cannot be reached (host, time-out, proxy errors).
bool isNetworkError(QNetworkReply::NetworkError error);
// Adds the deployment's extra certificate authorities to what the request trusts.
void trustDeploymentAuthorities(QNetworkRequest& request);

}  // namespace VCam::Constants::Network
