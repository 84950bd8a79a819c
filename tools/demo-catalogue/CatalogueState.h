#pragma once
// The demonstration catalogue's identity kept across its starts, in a folder only its user
// may enter: the keys of its certificate authority and of its lens signatures (so that a
// running application, which trusted the catalogue before, trusts it again) and the port
// it listened on (so that it is found at the same address).

#include <QString>
#include <optional>

#include "tools/lens-fetch/DemoCatalogue.h"

namespace DemoCatalogue {

struct KeptState {
    // None: nothing kept yet, or what is kept cannot be used (then `problem` says why).
    std::optional<LensFetch::DemoCatalogue::Identity> identity;
    quint16 port = 0;  // 0: none kept
    QString problem;
};

// The folder's files: "authority.pem", "authority-key.pem", "signing-key.pem" and "port".
// Keys are not taken from a folder or file that another user may read or that is not the
// user's own, nor when they are no authority and signing key of the catalogue's kinds.
KeptState readState(const QString& folder);

// Writes them, each file the user's only (0600), the folder made the user's only (0700).
// False, with the reason in `error`, when one cannot be written.
bool writeState(const QString& folder, const LensFetch::DemoCatalogue::Identity& identity, quint16 port,
                QString& error);

}  // namespace DemoCatalogue
