// The library's 64 POST slots: one form per connection index while its
// body arrives and its page is built. Every module that links the library
// has its own slots. The table holds a shared reference to each form; a
// caller that took a form with GetPostForm keeps it readable after the slot
// lets go of it (FreePost, a new BeginPost of the connection,
// FreePostSlots).
//
// A plug-in's POSTBEGIN calls BeginPost, POSTRESUME calls ResumePost, and
// POSTEND calls FinishPost, then Interpret on the form, builds its page and
// frees the form with FreePost (or leaves that to the thread it hands the
// page to).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "lark/address_share.h"
#include "lark/serverdata.h"
#include "pluginlib/form_type.h"

namespace lark::plugin {

inline constexpr int32_t kPostSlots = 64;
// The forms one client address may hold at once: its share of the slots,
// as of the server's connection slots (8 of 64), so that a few addresses
// sending slow bodies never take every slot.
inline constexpr int32_t kPostSlotsPerAddress = SlotsPerAddress(kPostSlots);
// BeginPost's answer when no slot may take the form (all are in use, or its
// address holds its share): the HTTP status a plug-in's POSTBEGIN answers
// with, 503, for a body that another moment may take.
inline constexpr int32_t kNoPostSlot = 503;

// The client address of a connection record as BeginPost counts it (the
// four bytes of ClientAddr); 0 without a record.
uint32_t PostClient(const SERVERDATA* sd) noexcept;

// All slots empty (library load); FreePostSlots lets go of every form
// still held (library unload).
void InitPostSlots() noexcept;
void FreePostSlots() noexcept;

// Frees an earlier form of cid, then takes the first empty slot for a new
// form of the client address `client` (PostClient) with copies of url and
// outPath and the value maximum maxBytes. Answers 1; kNoPostSlot when all
// slots are in use or `client` holds kPostSlotsPerAddress of them; 0 when
// memory is short.
int32_t BeginPost(int32_t cid, std::string_view url, std::string_view outPath, int32_t maxBytes,
                  uint32_t client) noexcept;
// Decodes len bytes of body into cid's form; answers 1, also when cid has
// no form (then nothing happens).
int32_t ResumePost(int32_t cid, const char* data, int32_t len) noexcept;
// The body has ended: ends a pending escape and packs the values.
void FinishPost(int32_t cid) noexcept;
// Empties cid's slot.
void FreePost(int32_t cid) noexcept;
// Empties the slot that holds this very form, if one still does (the
// connection index may hold a later form by now: that one stays).
void FreePostForm(const FormType* form) noexcept;

// cid's form, or null.
std::shared_ptr<FormType> GetPostForm(int32_t cid) noexcept;
// The slot index holding cid's form, or -1; the first empty index, or -1.
int32_t FindPostSlot(int32_t cid) noexcept;
int32_t FindFreePostSlot() noexcept;

// Look-ups on cid's form. The texts stay valid while the slot holds the
// form. GetFormField compares names without case and marks the field
// fetched; both answer "" when there is no form, no such field or no value.
const char* GetFormField(int32_t cid, std::string_view name) noexcept;
const char* GetFormValue(int32_t cid, int32_t index) noexcept;
// Index of the first field with that name (without case), -1 when none or
// no form.
int32_t FindFormField(int32_t cid, std::string_view name) noexcept;

}  // namespace lark::plugin
