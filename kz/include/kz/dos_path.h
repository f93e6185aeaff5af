// The engine's DOS path translator: it is the shared, header-only one of
// lark/kz_dos_path.h, which the plug-ins use too.
#pragma once

#include "lark/kz_dos_path.h"
