// Binding to the page-script engine.
#include "engine/script_host.h"

#include <unistd.h>

#include <string>

namespace lark::server {

WeaverBinding::WeaverBinding(std::string folder) : folder_(std::move(folder)) {}

bool WeaverBinding::Load(const std::string& dataDir, const std::string& dbDir) {
  Unload();
  lib_ = platform::Library::Load("WEAVER32.DLL", nullptr, folder_);
  if (!lib_) return false;
  checkPassword_ = lib_.Get<CheckPasswordFn>("CHECKPASSWORD");
  securityCheck_ = lib_.Get<SecurityCheckFn>("SECURITYCHECK");
  addAlias_ = lib_.Get<AddAliasFn>("ADDALIAS");
  dbInitialize_ = lib_.Get<DbInitializeFn>("DBINITIALIZE");
  if (addAlias_) {
    std::string larkspire = "Larkspire", larkDb = "LarkDB";
    std::string dataParams = "PATH:" + dataDir, dbParams = "PATH:" + dbDir;
    addAlias_(larkspire.data(), dataParams.data());
    addAlias_(larkDb.data(), dbParams.data());
  }
  return true;
}

void WeaverBinding::Unload() {
  checkPassword_ = nullptr;
  securityCheck_ = nullptr;
  addAlias_ = nullptr;
  dbInitialize_ = nullptr;
  lib_.Unload();
}

bool WeaverBinding::CheckPassword(std::string_view login, std::string_view password) {
  if (!checkPassword_) return false;
  std::string l(login), p(password);
  return checkPassword_(l.data(), p.data()) != 0;
}

bool WeaverBinding::SecurityCheck(SERVERDATA* sd, std::string_view dirKey) {
  if (!securityCheck_) return false;
  std::string module = "SERVER", resource(dirKey), action = "GET";
  return securityCheck_(sd, module.data(), resource.data(), action.data(), 0, 1) == 1;
}

void WeaverBinding::InitDatabase(const std::string& programDir) {
  if (!dbInitialize_) return;
  std::string home = programDir;
  dbInitialize_(home.data());
}

}  // namespace lark::server
