// The generator's little-endian byte buffer (shared with kzcheck).
#pragma once

#include "kzgen/le_bytes.h"
