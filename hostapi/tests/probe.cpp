// A library that binds the server interface library by name, as a plug-in
// does, and reports what it reads through that binding.
#include "lark/module.h"
#include "pluginlib/host_binding.h"

LARK_EXPORT int ProbeBind(void) { return lark::plugin::LoadHostApi() ? 1 : 0; }

LARK_EXPORT int ProbeRequest(char* buf, int cid) { return lark::plugin::HostGetRequest(cid, buf) ? 1 : 0; }

LARK_EXPORT MsgHandle ProbeServerHwnd(void) { return lark::plugin::HostGetServerHwnd(); }

LARK_EXPORT void ProbeFree(void) { lark::plugin::FreeHostApi(); }
