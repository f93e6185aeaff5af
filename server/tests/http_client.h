// A raw loopback HTTP client for the server's tests: sends bytes as given,
// from any loopback address, and reads until the server closes, optionally
// slowly.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace lark::test {

// A port that was free a moment ago.
inline int FreePort() {
  platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The address a connection comes from unless a test names another.
inline constexpr std::string_view kDefaultSource = "127.0.0.1";

// The loopback address `source` (any of 127.0.0.0/8, all loopback on Linux)
// in network order; nullopt for anything else.
inline std::optional<in_addr_t> LoopbackSource(std::string_view source) {
  in_addr a{};
  if (::inet_pton(AF_INET, std::string(source).c_str(), &a) != 1) return std::nullopt;
  if ((ntohl(a.s_addr) >> 24) != 127) return std::nullopt;
  return a.s_addr;
}

// A connection to 127.0.0.1:port from `source`: any other address than
// 127.0.0.1 is bound (port 0) before connecting, so the server sees it as
// the client's. A source outside 127.0.0.0/8 is refused before any socket
// exists: nothing is sent.
inline platform::UniqueFd Connect(int port, std::string_view source = kDefaultSource) {
  const std::optional<in_addr_t> from = LoopbackSource(source);
  if (!from) return {};
  platform::UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (source != kDefaultSource) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = *from;
    if (::bind(c.get(), reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) return {};
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) c.reset();
  return c;
}

inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer closes or `timeoutMs` passes without data. With
// `pauseMs`, reads at most `piece` bytes and then pauses (a slow reader).
inline std::string ReadAll(int fd, int timeoutMs = 10000, int pauseMs = 0, size_t piece = 65536) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    ssize_t n = ::recv(fd, buf, std::min(piece, sizeof buf), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return out;
}

// One request on a new connection; the whole answer.
inline std::string Exchange(int port, std::string_view request, int pauseMs = 0, size_t piece = 65536) {
  platform::UniqueFd c = Connect(port);
  if (!c) return "<no connection>";
  SendAll(c.get(), request);
  return ReadAll(c.get(), 10000, pauseMs, piece);
}

// One request from the loopback address `source`; "<no connection>" when
// the address is refused or nothing answers.
inline std::string ExchangeFrom(std::string_view source, int port, std::string_view request) {
  platform::UniqueFd c = Connect(port, source);
  if (!c) return "<no connection>";
  SendAll(c.get(), request);
  return ReadAll(c.get());
}

// What each connection answered within `ms`: the whole answer when the
// server closed it by then ("<closed>" when it closed without a byte), ""
// when it stayed open and silent.
inline std::vector<std::string> AnswersWithin(const std::vector<platform::UniqueFd>& conns, int ms) {
  std::vector<std::string> answers(conns.size());
  std::vector<bool> closed(conns.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    std::vector<pollfd> waiting;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (closed[i]) continue;
      waiting.push_back({conns[i].get(), POLLIN, 0});
      index.push_back(i);
    }
    if (waiting.empty() || ::poll(waiting.data(), waiting.size(), static_cast<int>(left)) <= 0) break;
    for (std::size_t w = 0; w < waiting.size(); ++w) {
      if (waiting[w].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(waiting[w].fd, buf, sizeof buf, 0);
      if (n <= 0) closed[index[w]] = true;
      else answers[index[w]].append(buf, static_cast<std::size_t>(n));
    }
  }
  for (std::size_t i = 0; i < conns.size(); ++i) {
    if (!closed[i]) answers[i].clear();
    else if (answers[i].empty()) answers[i] = "<closed>";
  }
  return answers;
}

// Closes a connection with a reset (RST) instead of an orderly end.
inline void ResetClose(platform::UniqueFd& c) {
  linger l{1, 0};
  ::setsockopt(c.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  c.reset();
}

// The status line of an answer.
inline std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The body of an answer (after the blank line).
inline std::string Body(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The texts of every element of class `cls` in a page's body (written as
// class="cls">TEXT<), in page order.
inline std::vector<std::string> ClassTexts(const std::string& body, const std::string& cls) {
  std::vector<std::string> out;
  const std::string open = "class=\"" + cls + "\">";
  for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    out.push_back(body.substr(from, body.find('<', from) - from));
  }
  return out;
}

// `in` in base64 with padding, as a Basic Authorization header carries
// "user:password".
inline std::string Base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// `text` as a form value (application/x-www-form-urlencoded): ASCII
// letters and digits as they are, every other byte as "%" and two hex digits.
inline std::string FormEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace lark::test
