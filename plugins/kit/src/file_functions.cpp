// The file functions: exist, exists, filesize, rndfile, log, mkdir, rename,
// delete, and random lines of a file. None of them is available yet: each
// gives its failure value ("", "0" for filesize) and touches nothing.
#include "functions.h"

namespace lark::kit {

void Exist(Call&) {}

void FileSize(Call& c) { c.value.Put("0"); }

void RndFile(Call&) {}

void Log(Call&) {}

void MkDir(Call&) {}

void Rename(Call&) {}

void Delete(Call&) {}

void RandomLine(Call&) {}

}  // namespace lark::kit
