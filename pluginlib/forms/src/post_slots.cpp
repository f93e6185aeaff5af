// The table of 64 POST slots under one lock.
#include "pluginlib/post_slots.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace lark::plugin {
namespace {

// A slot's client address counts while the slot holds a form.
struct SlotTable {
  // Guards both arrays; every public entry point takes it, and SlotOf, FreeSlot and FormsOf expect
  // it held.
  std::mutex lock;
  std::shared_ptr<FormType> slots[kPostSlots];
  uint32_t clients[kPostSlots] = {};
};

SlotTable& Table() noexcept {
  static SlotTable table;
  return table;
}

// With the lock held.
int32_t SlotOf(const SlotTable& t, int32_t cid) noexcept {
  for (int32_t i = 0; i < kPostSlots; ++i) {
    if (t.slots[i] && t.slots[i]->Cid() == cid) return i;
  }
  return -1;
}

// Lowest empty index first, so slots fill from 0 upward; the tests rely on cid 10 landing in slot
// 9.
int32_t FreeSlot(const SlotTable& t) noexcept {
  for (int32_t i = 0; i < kPostSlots; ++i) {
    if (!t.slots[i]) return i;
  }
  return -1;
}

// Counts only occupied slots, since a freed slot keeps its old client value.
int32_t FormsOf(const SlotTable& t, uint32_t client) noexcept {
  int32_t held = 0;
  for (int32_t i = 0; i < kPostSlots; ++i) {
    if (t.slots[i] && t.clients[i] == client) ++held;
  }
  return held;
}

// Lets go of every form; the forms themselves go outside the lock.
void EmptyAll() noexcept {
  // dropped is declared before the guard, so it is destroyed after the lock is released and the
  // forms' destructors run unlocked.
  std::shared_ptr<FormType> dropped[kPostSlots];
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  for (int32_t i = 0; i < kPostSlots; ++i) dropped[i] = std::exchange(t.slots[i], nullptr);
}

}  // namespace

void InitPostSlots() noexcept { EmptyAll(); }
void FreePostSlots() noexcept { EmptyAll(); }

uint32_t PostClient(const SERVERDATA* sd) noexcept {
  uint32_t client = 0;
  // The first four bytes of ClientAddr in memory order; a null record gives 0, so all such callers
  // share one address count.
  if (sd) std::memcpy(&client, sd->ClientAddr, sizeof client);
  return client;
}

int32_t BeginPost(int32_t cid, std::string_view url, std::string_view outPath, int32_t maxBytes,
                  uint32_t client) noexcept {
  // The connection's earlier form is let go first, even when this begin is then refused.
  FreePost(cid);
  std::shared_ptr<FormType> form = FormType::Create(cid, url, outPath, maxBytes);
  // The form is made before the lock is taken. Answers 0 when it cannot be made, kNoPostSlot when
  // no slot is empty or this address already holds kPostSlotsPerAddress forms, and 1 once it is
  // stored.
  if (!form) return 0;
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  const int32_t slot = FreeSlot(t);
  if (slot < 0 || FormsOf(t, client) >= kPostSlotsPerAddress) return kNoPostSlot;
  t.slots[slot] = std::move(form);
  t.clients[slot] = client;
  return 1;
}

int32_t ResumePost(int32_t cid, const char* data, int32_t len) noexcept {
  // Bytes for a connection without a form, or a null or empty block, are ignored; the answer is
  // still 1.
  if (std::shared_ptr<FormType> form = GetPostForm(cid); form && data && len > 0) {
    form->Decode(std::string_view(data, static_cast<std::size_t>(len)));
  }
  return 1;
}

void FinishPost(int32_t cid) noexcept {
  if (std::shared_ptr<FormType> form = GetPostForm(cid)) form->Finish();
}

void FreePost(int32_t cid) noexcept {
  // Declared before the guard so the form is released after the lock, as in EmptyAll.
  std::shared_ptr<FormType> dropped;
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  if (const int32_t slot = SlotOf(t, cid); slot >= 0) dropped = std::exchange(t.slots[slot], nullptr);
}

void FreePostForm(const FormType* form) noexcept {
  if (!form) return;
  std::shared_ptr<FormType> dropped;
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  for (std::shared_ptr<FormType>& slot : t.slots) {
    // Matches by pointer and clears every slot holding that form.
    if (slot.get() == form) dropped = std::exchange(slot, nullptr);
  }
}

// Hands back a shared copy, so the caller's form stays readable after FreePost or a new BeginPost
// empties the slot.
std::shared_ptr<FormType> GetPostForm(int32_t cid) noexcept {
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  const int32_t slot = SlotOf(t, cid);
  return slot < 0 ? nullptr : t.slots[slot];
}

int32_t FindPostSlot(int32_t cid) noexcept {
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  return SlotOf(t, cid);
}

int32_t FindFreePostSlot() noexcept {
  SlotTable& t = Table();
  std::lock_guard guard(t.lock);
  return FreeSlot(t);
}

// An empty string when the connection has no form; likewise an empty string from GetFormValue and
// -1 from FindFormField.
const char* GetFormField(int32_t cid, std::string_view name) noexcept {
  std::shared_ptr<FormType> form = GetPostForm(cid);
  return form ? form->FieldValue(name) : "";
}

const char* GetFormValue(int32_t cid, int32_t index) noexcept {
  std::shared_ptr<FormType> form = GetPostForm(cid);
  return form ? form->ValueAt(index) : "";
}

int32_t FindFormField(int32_t cid, std::string_view name) noexcept {
  std::shared_ptr<FormType> form = GetPostForm(cid);
  return form ? form->FindField(name) : -1;
}

}  // namespace lark::plugin
