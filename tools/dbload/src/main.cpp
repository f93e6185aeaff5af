// dbload: creates the tables a database folder lacks from a table
// description (dbload/description.h), with their rows, in one transaction.
//
//   dbload FOLDER DESCRIPTION
//
// A description that cannot be read is refused, naming its line, and
// nothing is created; tables the folder has already are left as they are.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "dbe/dbe.h"
#include "dbload/description.h"
#include "dbload/loader.h"
#include "platform/paths.h"

namespace {

constexpr const char* kUsage = "usage: dbload FOLDER DESCRIPTION\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "dbload: %s\n", text.c_str());
  return 1;
}

std::string Names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lark::dbload;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string path = argv[2];
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  DescriptionError error;
  auto tables = ParseDescription(text.str(), &error);
  if (!tables) return Fail(path + ":" + std::to_string(error.line) + ": " + error.text);

  if (!lark::platform::MakeDirectories(folder, 0700)) return Fail("cannot create the folder " + folder);
  if (dbe::Status s = dbe::Init(); s != dbe::kOk) return Fail("the database engine does not start: " +
                                                             std::string(dbe::StatusMessage(s)));
  const LoadResult result = LoadTables(folder, *tables);
  dbe::Exit();
  if (!result.ok) {
    if (result.error.line == 0) return Fail(result.error.text + "; nothing was created");
    return Fail(path + ":" + std::to_string(result.error.line) + ": " + result.error.text +
                "; nothing was created");
  }
  if (!result.created.empty()) std::printf("created %s in %s\n", Names(result.created).c_str(), folder.c_str());
  if (!result.kept.empty()) std::printf("kept %s, which %s has already\n", Names(result.kept).c_str(), folder.c_str());
  return 0;
}
