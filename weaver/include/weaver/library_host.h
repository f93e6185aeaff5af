// What the interpreter needs from the template-function library host behind
// `<$LIB.func args>`. The engine's host loads LIB by name; StaticLibraryHost
// serves libraries registered in the process (tests and tools).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::weaver {

struct LibraryFunction {
  int32_t code;
  std::size_t consumed;  // characters of `rest` up to the end of the function name
};

class LibraryHost {
 public:
  virtual ~LibraryHost() = default;
  // `lib` is the text between "$" and the first "." (a plain name). When the
  // library is loaded or can be loaded, matches a function name of its token
  // table in `rest` (the text after the "."), after any blanks, by the name
  // match rule.
  virtual std::optional<LibraryFunction> Resolve(std::string_view lib, std::string_view rest) = 0;
  // Calls function `code` of `lib`: out (kValueBuf bytes) is emptied first,
  // the callback gets a null context. With no library to call, out stays
  // empty.
  virtual void Call(std::string_view lib, int32_t code, SERVERDATA* sd, char* args, char* out) = 0;
  // The page of connection `cid` has ended: the libraries it called are told.
  virtual void PageDone(int32_t cid) = 0;
};

// Libraries registered by name (compared without case); no loading.
class StaticLibraryHost final : public LibraryHost {
 public:
  using PageDoneFn = void (*)(int32_t cid);
  void Register(std::string_view name, const TemplateType* tpl, PageDoneFn pageDone = nullptr);

  std::optional<LibraryFunction> Resolve(std::string_view lib, std::string_view rest) override;
  void Call(std::string_view lib, int32_t code, SERVERDATA* sd, char* args, char* out) override;
  void PageDone(int32_t cid) override;

 private:
  struct Entry {
    const TemplateType* tpl = nullptr;
    PageDoneFn pageDone = nullptr;
    std::set<int32_t> used;
  };
  Entry* Find(std::string_view name);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // upper-cased names
};

}  // namespace lark::weaver
