// kzgen's own line packer for the test data set, written from the packed
// line format (dictionary codes, run codes, folded spaces, flag byte)
// independently of the engine, so that the two can check each other.
#pragma once

#include <string>
#include <string_view>

namespace kzgen {

std::string PackLine(std::string_view line);

}  // namespace kzgen
