#pragma once
// The "C" locale's numbers for the process and for one thread.

#include <locale.h>

namespace BV::NumericLocale {

// The process's LC_NUMERIC back to "C". A Qt application object takes the whole
// locale from the environment when it is made (setlocale(LC_ALL, "")), so under
// a locale writing 1,5 every printf / strtod of the process would follow it:
// each program calls this right after making its QCoreApplication,
// QGuiApplication or QApplication. The engine's own number texts (NumberText)
// do not depend on it; other libraries in the process may.
void resetToC();

// The calling thread uses the "C" locale while this lives, whatever the
// process's: for readers over the C library's formatted input (fscanf), whose
// numbers would otherwise follow the process locale.
class CInThisThread {
public:
    CInThisThread();
    ~CInThisThread();
    CInThisThread(const CInThisThread&) = delete;
    CInThisThread& operator=(const CInThisThread&) = delete;

private:
    locale_t previous_;
};

}  // namespace BV::NumericLocale
