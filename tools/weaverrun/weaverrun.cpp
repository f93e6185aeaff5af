// weaverrun TEMPLATE [NAME=VALUE ...]
//
// Expands TEMPLATE with the page-script engine and writes the page to
// standard output. Each NAME=VALUE pair is a caller token (NAME with its
// "$", matched at the "$" of a tag) whose value is VALUE. Includes resolve
// against the current folder; the current folder and the template's folder
// are the folders the page may use. Ctrl-C aborts the run as a client that
// went away would (a second one ends the program).
//
// Exit status: 0 when the run succeeded, 1 when the template cannot be
// opened (or the output cannot be written), 2 for a usage error.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lark/serverdata.h"
#include "lark/template.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "pluginlib/output_file.h"
#include "pluginlib/template_fill.h"
#include "weaver/exec.h"
#include "pluginlib/page_folders.h"

namespace {

SERVERDATA g_sd{};
std::vector<std::string> g_values;  // by token code - 1

void OnInterrupt(int) { SdSetAbort(&g_sd, 1); }

int32_t TokenValue(SERVERDATA*, int32_t code, char*, void*, char* out) {
  const std::string& value = g_values[static_cast<std::size_t>(code - 1)];
  std::size_t n = std::min<std::size_t>(value.size(), 5119);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return 1;
}

int Usage(const char* message) {
  if (message) std::fprintf(stderr, "weaverrun: %s\n", message);
  std::fprintf(stderr, "usage: weaverrun TEMPLATE [NAME=VALUE ...]\n");
  return 2;
}

std::string CurrentFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(nullptr);
  std::string templatePath = argv[1];

  std::vector<TokenEntry> tokens;
  for (int i = 2; i < argc; ++i) {
    std::string_view pair = argv[i];
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0)
      return Usage(("not NAME=VALUE: " + std::string(pair)).c_str());
    std::string_view name = pair.substr(0, eq);
    if (name.size() >= LARK_TOKEN_NAME)
      return Usage(("token name longer than 31 characters: " + std::string(name)).c_str());
    TokenEntry entry{};
    entry.Code = static_cast<int32_t>(tokens.size() + 1);
    std::memcpy(entry.Name, name.data(), name.size());
    tokens.push_back(entry);
    g_values.emplace_back(pair.substr(eq + 1));
  }

  TemplateType tpl;
  if (!lark::plugin::FillTemplateType(&tpl, TokenValue, templatePath, static_cast<int32_t>(tokens.size()),
                                      tokens.data())) {
    std::fprintf(stderr, "weaverrun: cannot open template %s: the path is longer than %d characters\n",
                 templatePath.c_str(), LARK_TEMPLATE_PATH - 1);
    return 1;
  }

  std::string cwd = CurrentFolder();
  lark::plugin::PageFolders folders;
  folders.Add(cwd);
  std::string slashed = lark::platform::ToSlash(templatePath);
  std::size_t slash = slashed.rfind('/');
  if (slash != std::string::npos) folders.Add(slash == 0 ? "/" : slashed.substr(0, slash));

  char tempDir[LARK_PATH_BUF] = {};
  std::snprintf(tempDir, sizeof tempDir, "%s/", cwd.c_str());
  g_sd.Version = LARK_INTERFACE_VERSION;
  g_sd.Cid = 1;
  g_sd.Socket = -1;
  g_sd.TempDir = tempDir;
  g_sd.Sync = 1;

  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);

  lark::plugin::OutputFile out{lark::platform::UniqueFd(::dup(STDOUT_FILENO))};
  lark::weaver::RunServices services;
  services.folders = &folders;
  lark::weaver::RunOutcome outcome = lark::weaver::RunTemplate(&g_sd, &tpl, nullptr, out, services);
  out.Flush();
  switch (outcome) {
    case lark::weaver::RunOutcome::Done:
      return 0;
    case lark::weaver::RunOutcome::NoTemplate:
      std::fprintf(stderr, "weaverrun: cannot open template %s\n", templatePath.c_str());
      return 1;
    case lark::weaver::RunOutcome::NoOutput:
      std::fprintf(stderr, "weaverrun: cannot write to standard output\n");
      return 1;
    case lark::weaver::RunOutcome::NoMemory:
      std::fprintf(stderr, "weaverrun: out of memory\n");
      return 1;
  }
  return 1;
}
