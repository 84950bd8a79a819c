#include "Src/Common/NumericLocale.h"

#include <clocale>

namespace BV::NumericLocale {
namespace {

// Made once and kept: freeing it while another thread still uses it would be unsafe.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

void resetToC() { std::setlocale(LC_NUMERIC, "C"); }

CInThisThread::CInThisThread() : previous_(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(nullptr)) {}

CInThisThread::~CInThisThread() {
    if (previous_)
        uselocale(previous_);
}

}  // namespace BV::NumericLocale
