// The registered-library host.
#include "weaver/library_host.h"

#include "support/text.h"
#include "weaver/limits.h"
#include "weaver/names.h"

namespace lark::weaver {

void StaticLibraryHost::Register(std::string_view name, const TemplateType* tpl, PageDoneFn pageDone) {
  std::lock_guard lock(mutex_);
  // Keys are stored in upper case, so lookups ignore case. Registering a name again replaces tpl
  // and pageDone but keeps its `used` set.
  Entry& e = entries_[UpperAscii(name)];
  e.tpl = tpl;
  e.pageDone = pageDone;
}

// The caller must hold mutex_.
StaticLibraryHost::Entry* StaticLibraryHost::Find(std::string_view name) {
  auto it = entries_.find(UpperAscii(name));
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<LibraryFunction> StaticLibraryHost::Resolve(std::string_view lib, std::string_view rest) {
  std::lock_guard lock(mutex_);
  Entry* e = Find(lib);
  if (!e || !e->tpl) return std::nullopt;
  // Leading blanks are skipped, and the length returned counts them. For example, "  FOO x" with
  // token FOO gives 2 + 3 = 5. A rest made only of blanks gives nullopt.
  std::size_t blanks = rest.find_first_not_of(' ');
  if (blanks == std::string_view::npos) return std::nullopt;
  auto m = MatchToken(e->tpl->Tokens, e->tpl->TokenCount, rest.substr(blanks));
  if (!m) return std::nullopt;
  return LibraryFunction{m->code, blanks + m->length};
}

void StaticLibraryHost::Call(std::string_view lib, int32_t code, SERVERDATA* sd, char* args, char* out) {
  out[0] = '\0';
  TokenCallback callback = nullptr;
  {
    std::lock_guard lock(mutex_);
    Entry* e = Find(lib);
    if (!e || !e->tpl) return;
    callback = e->tpl->Callback;
    // The cid is recorded as 0 when sd is null, so PageDone can later tell which pages used this
    // library.
    e->used.insert(sd ? sd->Cid : 0);
  }
  // The callback runs outside the lock. `out` must hold kValueMax + 1 characters because of the
  // terminator written next.
  if (callback) callback(sd, code, args, nullptr, out);
  out[kValueMax] = '\0';
}

void StaticLibraryHost::PageDone(int32_t cid) {
  std::lock_guard lock(mutex_);
  for (auto& [name, e] : entries_)
    if (e.used.erase(cid) && e.pageDone) e.pageDone(cid);
}

}  // namespace lark::weaver
