// The request engine's calls into the page-script engine WEAVER32.DLL: the
// password check of Basic credentials, the access check of a static file's
// folder, the set-up at Start, and the template pass of a 200 ".HTM" reply
// with its completion message 1028.
//
// WeaverBinding loads the library by name and binds its entry points; the
// checks work as soon as the library exists. Without the library no login
// is accepted and every existing static file answers 401. The template pass
// itself (MAKEFILE, MAKEFILETHREAD, the server's token table) is the
// page-script engine's part and is not run yet: RunTemplate answers false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lark/serverdata.h"
#include "platform/library.h"

namespace lark::server {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // At engine start: loads the engine and adds the aliases "Larkspire"
  // ("PATH:" + dataDir) and "LarkDB" ("PATH:" + dbDir). False when the
  // engine could not be loaded.
  virtual bool Load(const std::string& dataDir, const std::string& dbDir) = 0;
  // At engine stop.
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

class WeaverBinding : public ScriptHost {
 public:
  // folder: where WEAVER32.DLL is looked for (empty: the program folder).
  explicit WeaverBinding(std::string folder = {});
  bool Load(const std::string& dataDir, const std::string& dbDir) override;
  void Unload() override;
  bool CheckPassword(std::string_view login, std::string_view password) override;
  bool SecurityCheck(SERVERDATA* sd, std::string_view dirKey) override;
  void InitDatabase(const std::string& programDir) override;
  bool RunTemplate(int) override { return false; }
  void TemplateFinished(int, intptr_t) override {}
  bool Loaded() const noexcept { return static_cast<bool>(lib_); }

 private:
  using CheckPasswordFn = int32_t (*)(char* login, char* password);
  using SecurityCheckFn = int32_t (*)(SERVERDATA* sd, char* module, char* resource, char* action,
                                      int32_t ifNoRule, int32_t ifNotEnforced);
  using AddAliasFn = int32_t (*)(char* name, char* params);
  using DbInitializeFn = int32_t (*)(char* home);

  std::string folder_;
  platform::Library lib_;
  CheckPasswordFn checkPassword_ = nullptr;
  SecurityCheckFn securityCheck_ = nullptr;
  AddAliasFn addAlias_ = nullptr;
  DbInitializeFn dbInitialize_ = nullptr;
};

}  // namespace lark::server
