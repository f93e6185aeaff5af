// The library is one instance per process: the copy a program links and
// the copy a plug-in loads by name share their attachment; and it exports
// exactly its interface.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "exported_names.h"
#include "fake_view.h"
#include "lark/hostapi.h"
#include "platform/library.h"

using namespace lark::test;

TEST(HostApiInstance, ALinkedCopyAndOneLoadedByNameAreOneInstance) {
  ::setenv("LARK_PROGRAM_DIR", LARK_BIN_DIR, 1);
  std::string err;
  // The probe is loaded by path; its ProbeBind then looks for the interface library by name in the
  // program folder set just before.
  auto probe = lark::platform::Library::LoadPath(std::string(PROBE_DIR) + "/probe.so", &err);
  ASSERT_TRUE(probe) << err;
  auto bind = probe.Get<int (*)()>("ProbeBind");
  auto request = probe.Get<int (*)(char*, int)>("ProbeRequest");
  auto hwnd = probe.Get<MsgHandle (*)()>("ProbeServerHwnd");
  auto unbind = probe.Get<void (*)()>("ProbeFree");
  ASSERT_TRUE(bind && request && hwnd && unbind);
  ASSERT_EQ(bind(), 1) << "HOSTAPI.DLL found in the program folder";

  auto byName = lark::platform::Library::Load("HOSTAPI.DLL", &err, LARK_BIN_DIR);
  ASSERT_TRUE(byName) << err;
  // Loading by name must give back the code already linked into the test, so the exported
  // GetRequest has the same address as the function called directly.
  EXPECT_EQ(byName.Get<void*>("GetRequest"), reinterpret_cast<void*>(&GetRequest)) << "the same code";

  char buf[HOSTAPI_TEXT_BUF] = "";
  // Before LoadServer, the probe's request answers 0 and its window handle is null.
  EXPECT_EQ(request(buf, 1), 0) << "nothing attached yet";
  EXPECT_EQ(hwnd(), nullptr);
  {
    FakeView view;
    // LoadServer is called through this test's own link, yet the probe, bound by name, reads slot
    // 1's URL and the fake's window.
    Attached on(view);  // attached through the linked copy
    ASSERT_EQ(request(buf, 1), 1) << "the loaded copy sees the attachment";
    EXPECT_STREQ(buf, "a/b.htm");
    EXPECT_EQ(hwnd(), view.window);
  }
  // When the scope ends, UnLoadServer has run, and the probe again sees nothing attached.
  EXPECT_EQ(request(buf, 1), 0) << "and the detachment";
  unbind();
}

TEST(HostApiInstance, ExportsItsInterfaceAndNothingElse) {
  const std::set<std::string> expected = {
      "GetDLLVer",      "GetMethod",        "GetRequest",      "GetHTTPVersion",  "GETTEMPLATE",
      "GetHeaderCnt",   "GetHeaderLine",    "GetHeaderValue",  "GetRemoteIp",     "GetSystemDir",
      "GetTempDir",     "GetUserCnt",       "GetUserInfo",     "GetHomeDir",      "GetRealmName",
      "AddHeaderLine",  "ClearHeaderLines", "KillSent",        "GetServerHwnd",   "DirectReturn",
      "GetRealmCnt",    "GetRealmIndex",    "GetUserItem",     "AddRealm",        "AddUserItem",
      "UpdateUserItem", "GetRealmByNo",     "GetUserByNo",     "GetRealmUserCnt", "DeleteRealmUser",
      "GetUserItemByNo", "GetRealmUserCntByNo", "AddUpdateUserItem", "LoadServer", "UnLoadServer",
      "GetAddedLinesCnt", "GetAddedLine",   "GetMemoryUsed",   "LarkModuleInit",  "LarkModuleExit",
  };
  // Guards against a name typed twice in the list, which the set would fold into one.
  ASSERT_EQ(expected.size(), 40u);
  const auto found = lark::test::ExportedSymbols(std::string(LARK_BIN_DIR) + "/hostapi.so");
  ASSERT_TRUE(found);
  // The built library's exported symbols must match these names exactly, with none missing and
  // none extra.
  EXPECT_EQ(*found, expected);
}

TEST(HostApiInstance, TemplateRecordIsTheSameEveryTime) {
  TemplateType* t = GETTEMPLATE();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GETTEMPLATE(), t);
  ASSERT_NE(t->Callback, nullptr);
  // Path and IncludePrefix are zeroed by the record's memset and never filled.
  EXPECT_EQ(t->Path[0], '\0');
  EXPECT_EQ(t->IncludePrefix[0], '\0');
  char out[8] = "old";
  // Code 99 matches no token: the callback still answers 0 and overwrites "old" with an empty
  // text, even with null SERVERDATA and arguments.
  EXPECT_EQ(t->Callback(nullptr, 99, nullptr, nullptr, out), 0);
  EXPECT_STREQ(out, "") << "an unknown token gives an empty text";
}
