// kzcheck: checks every chain of a data set, or of one area or directory.
//   kzcheck BOARD_FOLDER [--area NAME | --dir NAME] [--lenient]
// Prints one line per broken rule ("FILE record N: RULE: TEXT") and exits
// 0 when every rule holds, 1 when one does not, 2 on a usage error.
// DOS paths of the data set are translated with KZDRIVES ("K=/srv/bbs"),
// as the server reads them; a drive it lacks is the board folder itself.
// Each drive it sends outside the board folder is read there all the same
// and named in one line on standard error before the check.
#include <cstdio>
#include <string>
#include <string_view>

#include "kzcheck/kzcheck.h"

int main(int argc, char** argv) {
  std::string board, area;
  kzcheck::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--lenient") {
      options.lenient = true;
    } else if ((a == "--area" || a == "--dir") && i + 1 < argc) {
      area = argv[++i];
    } else if (!a.starts_with("-") && board.empty()) {
      board = std::string(a);
    } else {
      board.clear();
      break;
    }
  }
  if (board.empty()) {
    std::fprintf(stderr,
                 "usage: kzcheck BOARD_FOLDER [--area NAME | --dir NAME] [--lenient]\n"
                 "Drive letters of the data set's paths follow KZDRIVES (\"K=/srv/bbs\"), as the server\n"
                 "reads them; a drive it lacks is BOARD_FOLDER. A drive it sends elsewhere is checked\n"
                 "there, and said so on standard error.\n");
    return 2;
  }
  if (auto set = kzcheck::FindDataSet(board, nullptr))
    for (const kzcheck::MappedDrive& d : set->outside) std::fprintf(stderr, "kzcheck: %s\n", kzcheck::Format(d, board).c_str());
  kzcheck::Report report = kzcheck::CheckDataSet(board, options, area);
  for (const kzcheck::Problem& p : report) std::printf("%s\n", kzcheck::Format(p).c_str());
  return report.empty() ? 0 : 1;
}
