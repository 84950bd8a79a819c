#pragma once

#include <QString>

// The catalogue's identifier of a lens; Constants::General::INVALID_LENS_ID is no lens.
using LensId = QString;
