// A page's context at its start.
#include "filelib/page_context.h"

namespace lark::filelib {

FilePageContext::FilePageContext(kzbind::EngineSession& s, const FileServices& svc, PageMode m)
    : session(s), services(svc), mode(m), today(kzbind::EngineToday()), errorsAtStart(s.Errors()) {}

}  // namespace lark::filelib
