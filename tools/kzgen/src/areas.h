// The message areas of the standard set (GENERAL, GENEALOG, LOCAL, MAIL)
// with their header, text and member files, and the board's USER.KZ2 and
// ALIAS.KZ2; each returns its part of the manifest.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "kzgen/generator.h"
#include "writer.h"

namespace kzgen {

nlohmann::json MakeAreas(const Options& o, Writer& w, bool& ok);
nlohmann::json MakePeople(const Options& o, Writer& w, bool& ok);

// The message id of a date and time with a random 0..127, as the board
// makes it.
int32_t MessageIdOf(int year, int month, int day, int hour, int minute, int random);

}  // namespace kzgen
