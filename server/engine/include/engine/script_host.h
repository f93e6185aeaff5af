// The request engine's calls into the page-script engine WEAVER32.DLL: the
// password check of Basic credentials, the access check of a static file's
// folder, the set-up at Start, and the template pass of a 200 ".HTM" reply
// with its completion message 1028.
//
// WeaverBinding loads the library by name and binds its entry points; the
// checks work as soon as the library exists. Without the library no login
// is accepted, every existing static file answers 401 and no template pass
// happens.
//
// The template pass expands the reply file into TempDir + "TEMP" + slot +
// ".HTM" with the server's own tokens ($RUN, $RESOURCE). It goes to the
// engine's workers (MAKEFILETHREAD) when the engine offers them, the slot
// then staying busy until 1028; otherwise it runs at once (MAKEFILE). A
// reply file whose path does not fit the template record is sent without
// the pass (and logged), never cut.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server_tokens.h"
#include "lark/messages.h"
#include "lark/serverdata.h"
#include "lark/template.h"
#include "platform/library.h"
#include "platform/unique_fd.h"

namespace lark::server {

class RequestEngine;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // At engine start: loads the engine (an engine still loaded is kept) and
  // adds the aliases "Larkspire" ("PATH:" + dataDir) and "LarkDB" ("PATH:" +
  // dbDir). False when the engine could not be loaded.
  virtual bool Load(const std::string& dataDir, const std::string& dbDir) = 0;
  // At engine stop, when no template pass is outstanding.
  virtual void Unload() = 0;
  virtual bool CheckPassword(std::string_view login, std::string_view password) = 0;
  // dirKey: the upper-cased folder of the file with its trailing "/".
  virtual bool SecurityCheck(SERVERDATA* sd, std::string_view dirKey) = 0;
  virtual void InitDatabase(const std::string& programDir) = 0;
  // The template pass of the slot's reply file. True when it went to a
  // worker: the slot is then busy until 1028.
  virtual bool RunTemplate(int cid) = 0;
  // A 1028 arrived for a slot waiting on its template; `result` is its
  // lParam. Sets the slot's reply status and file.
  virtual void TemplateFinished(int cid, intptr_t result) = 0;
};

class WeaverBinding : public ScriptHost, private TokenSite {
 public:
  // folder: where WEAVER32.DLL is looked for (empty: the program folder).
  explicit WeaverBinding(std::string folder = {});
  ~WeaverBinding() override;
  // The engine whose slots the template pass serves.
  void SetEngine(RequestEngine* engine) noexcept { engine_ = engine; }

  bool Load(const std::string& dataDir, const std::string& dbDir) override;
  void Unload() override;
  bool CheckPassword(std::string_view login, std::string_view password) override;
  bool SecurityCheck(SERVERDATA* sd, std::string_view dirKey) override;
  void InitDatabase(const std::string& programDir) override;
  bool RunTemplate(int cid) override;
  void TemplateFinished(int cid, intptr_t result) override;
  bool Loaded() const noexcept { return static_cast<bool>(lib_); }

  // The slot's $RUN counter (1 after engine start and after every pass):
  // answers it and counts on.
  int32_t NextRunNumber(int cid);
  // Deletes TempDir + "RUN" + cid + "-" + k + ".HTM" for k from 1 to the
  // counter - 1 (errors ignored) and sets the counter to 1. The RUN files
  // of failed $RUNs whose plug-in may still write them (it answered 2
  // although it had to finish first) are deleted too once they appear.
  void DeleteRunFiles(int cid);
  // TempDir + "TEMP" + cid + ".HTM".
  std::string OutputPath(int cid) const;

 private:
  using CheckPasswordFn = int32_t (*)(char* login, char* password);
  using SecurityCheckFn = int32_t (*)(SERVERDATA* sd, char* module, char* resource, char* action,
                                      int32_t ifNoRule, int32_t ifNotEnforced);
  using AddAliasFn = int32_t (*)(char* name, char* params);
  using DbInitializeFn = int32_t (*)(char* home);
  using MakeFileFn = int32_t (*)(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath);
  using MakeFileThreadFn = int32_t (*)(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath,
                                       int32_t jobIndex, MsgHandle notify);
  using HeapSizeFn = int32_t (*)();

  // A slot's template record: the server's token table with the reply file
  // as its template, the output path, and the extra value of the pass. The
  // output file is written over in place for each page of the slot, so the
  // slot keeps the descriptor it sent the last one from: it still names the
  // output while the engine's watch saw no change of the name since
  // `outGeneration` (`outWatched`: the watch covers it) and the file was not
  // removed.
  struct TemplateRec {
    TemplateType tpl;
    std::string outPath;
    TokenContext context;
    bool outWatched = false;
    uint64_t outGeneration = 0;
  };

  // The finished page of a slot, open for its send: the kept descriptor
  // when it still names the output, else opened anew (empty when missing).
  platform::UniqueFd OpenOutput(TemplateRec& rec, int cid, int64_t* size);

  // TokenSite, on the thread of the template run.
  std::string NextRunFile(int cid) override;
  int32_t RunPlugin(std::string_view argument, int cid, char* outPath) override;
  std::string Resource(int32_t n) override;

  std::string TempDir() const;

  std::string folder_;
  RequestEngine* engine_ = nullptr;
  platform::Library lib_;
  std::string resource_;  // SecurityCheck's resource text
  CheckPasswordFn checkPassword_ = nullptr;
  SecurityCheckFn securityCheck_ = nullptr;
  AddAliasFn addAlias_ = nullptr;
  DbInitializeFn dbInitialize_ = nullptr;
  MakeFileFn makeFile_ = nullptr;
  MakeFileThreadFn makeFileThread_ = nullptr;
  std::atomic<HeapSizeFn> heapSize_{nullptr};
  std::array<std::unique_ptr<TemplateRec>, LARK_MAX_SOCKETS + 1> records_;
  std::array<std::atomic<int32_t>, LARK_MAX_SOCKETS + 1> runCounters_;
  std::mutex lateLock_;
  std::array<std::vector<std::string>, LARK_MAX_SOCKETS + 1> lateRunFiles_;
};

}  // namespace lark::server
