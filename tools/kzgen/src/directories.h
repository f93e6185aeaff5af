// The file directories of the standard set (UPLOADS, UTILS, EMPTY): their
// NAME.KZ2 and NAME.EDF, the files themselves under FILES\ and ALT\FULL\,
// and the variant and damage options of directories; each returns its part
// of the manifest.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "kzgen/generator.h"
#include "writer.h"

namespace kzgen {

nlohmann::json MakeDirectories(const Options& o, Writer& w, bool& ok);

// The options this part understands, with one-line descriptions.
const std::vector<std::pair<std::string, std::string>>& DirectoryDamage();
const std::vector<std::pair<std::string, std::string>>& DirectoryVariants();

}  // namespace kzgen
