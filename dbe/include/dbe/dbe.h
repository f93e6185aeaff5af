// The whole interface of the database engine.
#pragma once

#include "dbe/cursor.h"
#include "dbe/dates.h"
#include "dbe/engine.h"
#include "dbe/record.h"
#include "dbe/schema.h"
#include "dbe/sql.h"
#include "dbe/status.h"
#include "dbe/value.h"
