// Page variables in a singly linked list, newest first.
#include "variables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pluginlib/ascii.h"
#include "support/counting_alloc.h"

namespace lark::weaver {

// memmove, not memcpy, because v may point into this variable's own value.
void Variable::SetValue(std::string_view v) noexcept {
  std::size_t n = std::min<std::size_t>(v.size(), kVarValueMax);
  if (n > 0) std::memmove(value, v.data(), n);
  value[n] = '\0';
  valueLen = static_cast<int32_t>(n);
}

// Compares character by character without case, so "$A" finds "$a". Define keeps one variable per
// such name, so the first match is the only one.
Variable* Variables::Find(std::string_view name) const noexcept {
  name = name.substr(0, kVarNameMax);
  if (name.empty()) return nullptr;
  for (Variable* v = head_; v; v = v->next) {
    if (static_cast<std::size_t>(v->nameLen) != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) same = plugin::SameNoCase(v->name[i], name[i]);
    if (same) return v;
  }
  return nullptr;
}

Variable* Variables::Define(std::string_view name, std::string_view value) noexcept {
  name = name.substr(0, kVarNameMax);
  if (name.empty()) return nullptr;
  // An existing variable is updated in place, keeping its first spelling, its list position and
  // any pointers held to it.
  Variable* v = Find(name);
  if (!v) {
    // The counted allocation pairs with the explicit destructor call and FreeMem in Clear.
    void* block = mem::GetMem(sizeof(Variable), "deftype");
    if (!block) return nullptr;
    v = ::new (block) Variable;
    std::memcpy(v->name, name.data(), name.size());
    v->nameLen = static_cast<int32_t>(name.size());
    v->next = head_;
    head_ = v;
  }
  v->SetValue(value);
  // Clearing the body position turns a redefined procedure into a plain variable.
  v->bodyPos = 0;
  return v;
}

// Leaves head_ null, so the list can be reused after clearing.
void Variables::Clear() noexcept {
  while (head_) {
    Variable* next = head_->next;
    head_->~Variable();
    mem::FreeMem(head_);
    head_ = next;
  }
}

}  // namespace lark::weaver
