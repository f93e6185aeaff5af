// The shared records have one layout in C and C++.
#include <gtest/gtest.h>

#include "lark/hostapi.h"
#include "lark/messages.h"
#include "lark/plugin.h"
#include "lark/template.h"
#include "lark/weaver32.h"

extern "C" {
// These names are defined by records_c_test.c, which is compiled as plain C. Declaring them inside
// extern "C" gives them C linkage so this file links against the C objects, and the array lengths
// 14 and 6 must match those definitions.
extern size_t c_serverdata_offsets[14];
extern size_t c_template_offsets[6];
extern size_t c_token_entry_size;
extern size_t c_userinfo_size;
int c_abort_roundtrip(void);
}

// Each offset the C compiler computed is compared with the one the C++ compiler computes from the
// same headers. The last entry of each array is the whole record size, so trailing padding that
// differs between the languages fails too.
TEST(Records, CAndCppAgreeOnLayout) {
  const size_t cpp[14] = {
      offsetof(SERVERDATA, Version),    offsetof(SERVERDATA, Abort),     offsetof(SERVERDATA, Socket),
      offsetof(SERVERDATA, ClientAddr), offsetof(SERVERDATA, Reserved),  offsetof(SERVERDATA, TempDir),
      offsetof(SERVERDATA, Cid),        offsetof(SERVERDATA, LoginName), offsetof(SERVERDATA, Password),
      offsetof(SERVERDATA, SentName),   offsetof(SERVERDATA, Sync),      offsetof(SERVERDATA, NoTemplate),
      offsetof(SERVERDATA, Unload),     sizeof(SERVERDATA)};
  // The index is streamed so that a failure names the field by its position in the list.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(c_serverdata_offsets[i], cpp[i]) << "field " << i;
  const size_t tpl[6] = {offsetof(TemplateType, Callback),   offsetof(TemplateType, Path),
                         offsetof(TemplateType, TokenCount), offsetof(TemplateType, Tokens),
                         offsetof(TemplateType, IncludePrefix), sizeof(TemplateType)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c_template_offsets[i], tpl[i]) << "field " << i;
  // 36 is the 4-byte Code followed by the 32-byte Name with no padding between or after them.
  EXPECT_EQ(c_token_entry_size, 36u);
  // This sets Abort to 1 on a zeroed record in C through SdSetAbort and reads it back with
  // SdAbort.
  EXPECT_EQ(c_abort_roundtrip(), 1);
}

TEST(Records, ConstantsAreTheContract) {
  EXPECT_EQ(WM_SOCKETEVENT, 1025);
  EXPECT_EQ(WM_PAGEDONE, 1027);
  EXPECT_EQ(WM_TEMPLATEDONE, 1028);
  EXPECT_EQ(WM_CYCLELOGS, 2024);
  // Taken together, the four event flags must make 1|2|8|32, that is 43.
  EXPECT_EQ(FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE, 1 | 2 | 8 | 32);
  EXPECT_EQ(LARK_RESULT_NOTFOUND, 0);
  EXPECT_EQ(LARK_RESULT_DONE, 1);
  EXPECT_EQ(LARK_RESULT_LATER, 2);
  EXPECT_EQ(LARK_NAME_BUF, 80);
  EXPECT_EQ(LARK_PATH_BUF, 255);
  EXPECT_EQ(LARK_MAX_SOCKETS, 255);
}

TEST(Records, HostApiConventions) {
  EXPECT_EQ(c_userinfo_size, sizeof(USERINFO));
  EXPECT_EQ(HOSTAPI_TEXT_BUF, 256);
  EXPECT_EQ(HOSTAPI_ADDRESS_BUF, 18);
  EXPECT_EQ(HOSTAPI_USERNAME_BUF, 32);
  EXPECT_EQ(HOSTAPI_DONE, 0);
  EXPECT_EQ(HOSTAPI_BAD_INDEX, 4);
  // HOSTAPI_NO_SERVER has pointer type, so it is compared as the integer -1 after the cast.
  EXPECT_EQ(reinterpret_cast<intptr_t>(HOSTAPI_NO_SERVER), -1);
}
