#pragma once
// The host's side of scannable codes: the engine reports each code a lens
// scanned, as the text it holds.

#include <string>

namespace BV {

class QuorcodeDelegate {
public:
    virtual ~QuorcodeDelegate() = default;
    virtual void onQuorcodeScanned(const std::string& lensId, const std::string& code) = 0;
};

}  // namespace BV
