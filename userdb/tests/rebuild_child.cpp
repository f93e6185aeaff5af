// A second process for the rebuild tests: runs AddUserField("NICK") on
// the user tables of a folder and, once the gauge passes 1000, says so on
// standard output and waits there to be killed.
//   userdb_rebuild_child ALIASFILE FOLDER
#include <unistd.h>

#include <cstdio>

#include "dbe/dbe.h"
#include "userdb/user_routines.h"

namespace {

class TellAndWait : public lark::userdb::Progress {
 public:
  void Caption(std::string_view) override {}
  void SetMax(int) override {}
  void SetPos(int pos) override {
    if (pos < 1000) return;
    std::printf("%d\n", pos);
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
  }
  void Show() override {}
  void Hide() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  dbe::InitParams params;
  params.aliasFile = argv[1];
  if (dbe::Init(&params) != dbe::kOk) return 2;
  TellAndWait progress;
  lark::userdb::UserDb db(&progress);
  if (!db.OpenUserDB("", argv[2], "", false)) return 3;
  try {
    db.AddUserField("NICK", 20, 1, 'W');
  } catch (const lark::userdb::DbError&) {
    return 4;
  }
  return 5;  // never reached while the test kills it midway
}
