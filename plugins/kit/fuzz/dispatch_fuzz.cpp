// Fuzzing the dispatcher: every function that touches no file and no
// database (the user functions without a login, which touch nothing),
// with an argument text of up to 2099 characters. Every value fits the
// engine's buffer with its terminator and holds no "<$".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"

namespace {

// time date memory morning afternoon evening night ingroup name field
// setfield incfield decfield fdate ftime instring random intoft intomt
// lbtokg ip param word length jdate xstring int cid
constexpr int32_t kCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15,
                              16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28, 29, 35, 38};
constexpr int32_t kRandom = 18;
constexpr std::size_t kArgsMax = 2099;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  std::string args(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kArgsMax));
  args.resize(std::strlen(args.c_str()));
  // random reads a file for a text that is no number.
  if (code == kRandom && (args.empty() || args[0] < '1' || args[0] > '9')) return 0;
  SERVERDATA sd{};
  char login[LARK_NAME_BUF] = {};
  sd.LoginName = login;
  sd.Cid = data[0];
  std::vector<char> out(lark::kit::kValueSize);
  Check(KITDISPATCH(&sd, code, args.data(), nullptr, out.data()) == 1);
  const std::size_t length = ::strnlen(out.data(), out.size());
  Check(length < out.size());
  Check(std::string_view(out.data(), length).find("<$") == std::string_view::npos);
  return 0;
}
