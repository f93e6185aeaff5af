// The mail log: a message of the area MAIL open on a session copied into the
// table "Email" of the database "Forums" (the calling thread's database
// session), and marked logged in the data set.
#pragma once

#include <cstdint>
#include <string_view>

#include "kzbind/engine_session.h"

namespace lark::kzbind {

inline constexpr int32_t kEmailSent = 1;      // TYPE "F": sent by a local user
inline constexpr int32_t kEmailReceived = 2;  // TYPE "T": read by a local user

// Writes one row for message `number`: DATE and TIME of the message, UID its
// id, LOCAL `localName` (when empty: the recipient for a received mail,
// else the sender), REMOTE the other name, SUBJ, TYPE, EMAIL the Internet
// address of kinds 3 and 4, TEXT every line (the address line skipped)
// followed by a line feed. On success the message is marked logged (header
// byte 197) and the answer is 1. A missing message, table or field, or a
// failed insert writes nothing, leaves the message unmarked and answers 0.
int32_t ExportEmail(EngineSession& s, int32_t number, int32_t kind, std::string_view localName);

}  // namespace lark::kzbind
