// Finding a display number that nothing serves.
#include "free_display.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace lark::test {
namespace {

// Display N listens on TCP port 6000 + N, so stopping at port 65535 caps N at 59535.
constexpr int kFirstTcpPort = 6000;
constexpr int kLastPort = 65535;

// The abstract socket names bound now ("@..." as /proc lists them).
std::set<std::string> AbstractSockets() {
  std::set<std::string> names;
  std::ifstream in("/proc/net/unix");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // The match starts at the space, so substr(at + 1) keeps the leading "@", which lets the name
    // match "@" + path further down.
    const auto at = line.find(" @");
    if (at != std::string::npos) names.insert(line.substr(at + 1));
  }
  return names;
}

// The TCP ports something listens on now, on any address.
std::set<int> ListeningPorts() {
  std::set<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      // The fields are the slot, the local address:port in hex, the remote address and the state.
      fields >> slot >> local >> remote >> state;
      const auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      // The port follows the last colon and is hex: "0100007F:1770" gives 0x1770 = 6000, display
      // 0.
      ports.insert(std::stoi(local.substr(colon + 1), nullptr, 16));
    }
  }
  return ports;
}

bool PathTaken(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink still counts as taken; an error
  // other than "not found" also counts as taken.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::string UnservedDisplay(int first, std::string_view tmp) {
  const std::string folder(tmp);
  // Both snapshots are taken once, before the loop, so every candidate is checked against the same
  // moment.
  const std::set<std::string> abstract = AbstractSockets();
  const std::set<int> listening = ListeningPorts();
  // A negative first starts the search at 0.
  for (int n = first < 0 ? 0 : first; kFirstTcpPort + n <= kLastPort; ++n) {
    const std::string number = std::to_string(n);
    const std::string socket = folder + "/.X11-unix/X" + number;
    if (PathTaken(socket) || PathTaken(folder + "/.X" + number + "-lock") || abstract.count("@" + socket) != 0 ||
        listening.count(kFirstTcpPort + n) != 0)
      continue;
    return ":" + number;
  }
  // Reached only when every number up to 59535 is in use.
  return {};
}

}  // namespace lark::test
