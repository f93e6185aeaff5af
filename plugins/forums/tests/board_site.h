// The message board's end-to-end fixture: a demo instance of its own with
// a board page, its answers split, and visitors each on their own loopback
// address (the realm store refuses an address that logged in and comes
// back without a login).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"
#include "platform/ini_file.h"

namespace lark::test {

struct Page {
  std::string status;
  std::string head;
  std::string body;

  bool Has(const std::string& text) const { return body.find(text) != std::string::npos; }
  // The texts of every element of `cls` (a span or cell written as
  // class="cls">TEXT<), in page order.
  std::vector<std::string> All(const std::string& cls) const { return ClassTexts(body, cls); }
};

// The text of the first element of `cls` on the page, or "".
inline std::string First(const Page& p, const std::string& cls) {
  const std::vector<std::string> all = p.All(cls);
  return all.empty() ? std::string() : all.front();
}

inline Page Split(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return {StatusLine(answer), answer.substr(0, end), Body(answer)};
}

// A board visitor.
struct Visitor {
  std::string source;
  std::string auth;  // base64 credentials, empty for none
};

// The demo site with UseDefaultDoc off (so "not found" answers 404) and 64
// sockets, served with the board mapped to drive K:.
class BoardInstance {
 public:
  explicit BoardInstance(const std::string& kzgenArgs = {}) {
    failed = InstallDemoSite(lark.dir.path(), lark.port);
    if (!failed.empty()) return;
    platform::IniFile settings(lark.dir / "HTTPSERV.INI");
    settings.WriteString("Directories", "UseDefaultDoc", "0");
    settings.WriteString("Network", "MaxSockets", "64");
    if (!kzgenArgs.empty()) {
      const std::string board = lark.dir / "kzbbs";
      const std::string command = "rm -rf " + board + " && " + LARK_BIN_DIR + "/kzgen " + board + " " + kzgenArgs +
                                  " >/dev/null";
      if (std::system(command.c_str()) != 0) failed = "kzgen failed: " + command;
    }
  }
  bool Start() {
    ::setenv("KZDRIVES", ("K=" + (lark.dir / "kzbbs")).c_str(), 1);
    return lark.Start();
  }
  Visitor User(const std::string& name, const std::string& source) const {
    const std::string passwords = ReadFile(lark.dir / "Data/board-passwords.txt");
    const std::size_t at = passwords.find(name + " ");
    const std::size_t from = at + name.size() + 1;
    return {source, Base64(name + ":" + passwords.substr(from, passwords.find('\n', from) - from))};
  }
  Page Get(const std::string& path, const Visitor& v = {"127.0.0.1", ""}) {
    std::string request = "GET " + path + " HTTP/1.0\r\n";
    if (!v.auth.empty()) request += "Authorization: Basic " + v.auth + "\r\n";
    return Split(ExchangeFrom(v.source, lark.port, request + "\r\n"));
  }
  Page Post(const std::string& path, const std::string& form, const Visitor& v = {"127.0.0.1", ""}) {
    std::string request = "POST " + path + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    if (!v.auth.empty()) request += "Authorization: Basic " + v.auth + "\r\n";
    request += "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
    return Split(ExchangeFrom(v.source, lark.port, request));
  }

  LarkProcess lark;
  std::string failed;
};

constexpr const char* kOk = "HTTP/1.0 200 OK";

// One demo instance for every test of a suite: `Suite::Files()` names the
// files (path in the instance, text) put on it before the server starts.
template <class Suite>
class SharedBoardSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new BoardInstance();
    ASSERT_EQ(site_->failed, "");
    for (const auto& [path, text] : Suite::Files()) WriteFile(site_->lark.dir / path, text);
    ASSERT_TRUE(site_->Start()) << site_->lark.Out() << site_->lark.Err();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(site_->lark.Stop(), 0) << site_->lark.Out() << site_->lark.Err();
    delete site_;
    site_ = nullptr;
  }
  Page Get(const std::string& path, const Visitor& v = {"127.0.0.1", ""}) { return site_->Get(path, v); }

  static inline BoardInstance* site_ = nullptr;
  const Visitor guest_{"127.0.0.1", ""};
};

}  // namespace lark::test
