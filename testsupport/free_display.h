// An X display name that nothing serves, for tests of programs that must
// find no display: a number may be served on any machine that runs tests,
// so none is assumed free.
#pragma once

#include <string>
#include <string_view>

namespace lark::test {

// ":N" for the first N from `first` on (up to 59535, the last with a TCP
// port) that nothing serves now: no socket or other file
// TMP/.X11-unix/XN, no lock file TMP/.XN-lock, no abstract socket
// "@TMP/.X11-unix/XN" and no listening TCP socket on port 6000 + N (where a
// client goes when the socket file fails). TMP is the temp folder "/tmp"
// that X clients use; tests of this function pass a folder of their own.
// Empty when every number is served.
std::string UnservedDisplay(int first = 90, std::string_view tmp = "/tmp");

}  // namespace lark::test
