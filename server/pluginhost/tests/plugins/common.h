// Helpers of the test plug-ins: the server interface library bound by name
// as a plug-in binds it, the mode of a request (the text after the first
// "."), and whole-file writes. Request data written into a page goes
// through Escaped, as any producer's value does, so no URL runs as page
// script.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "lark/hostapi.h"
#include "lark/module.h"
#include "lark/plugin.h"
#include "platform/library.h"
#include "pluginlib/tag_escape.h"

namespace testplugin {

// HOSTAPI.DLL from the program folder, loaded on first use and kept until
// the plug-in is unloaded (FreeHost from its exit function).
inline lark::platform::Library& Host() {
  static lark::platform::Library lib;
  static std::mutex m;
  std::lock_guard lock(m);
  if (!lib) lib = lark::platform::Library::Load("HOSTAPI.DLL");
  return lib;
}
inline void FreeHost() { Host().Unload(); }

template <class Fn>
Fn HostFn(const char* name) {
  return Host().Get<Fn>(name);
}

// "$NAME.mode" -> "mode".
inline std::string Mode(const char* url) {
  std::string_view u(url ? url : "");
  std::size_t dot = u.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(u.substr(dot + 1));
}

// "<$" written as "&lt;$".
inline std::string Escaped(std::string_view text) { return lark::plugin::EscapeTagOpen(text); }

inline bool WriteText(const char* path, std::string_view text) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

inline void AppendLine(const std::string& path, std::string_view line) {
  if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

// The request as the server interface library reads it for the connection.
inline std::string RequestOf(int32_t cid) {
  char buf[HOSTAPI_TEXT_BUF] = "";
  auto get = HostFn<decltype(&::GetRequest)>("GetRequest");
  if (!get || get(buf, cid) != 0) return "<none>";
  return buf;
}

}  // namespace testplugin
