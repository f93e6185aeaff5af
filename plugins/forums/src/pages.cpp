// The board's pages: reading a message, lists and searches, the conference
// list and the post form, and the command that picks one.
#include "forums/pages.h"

#include <algorithm>
#include <optional>
#include <cstring>
#include <string>

#include "forums/access.h"
#include "forums/commands.h"
#include "forums/links.h"
#include "forums/mail.h"
#include "forums/page_context.h"
#include "forums/posting.h"
#include "forums/tokens.h"
#include "kzbind/engine_calls.h"
#include "kzbind/export_email.h"
#include "kzbind/return_page.h"
#include "kzbind/stored_change.h"
#include "kzbind/template_name.h"
#include "kzbind/url_command.h"
#include "pluginlib/ascii.h"
#include "pluginlib/counted.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/output_file.h"
#include "pluginlib/template_fill.h"
#include "pluginlib/text_search.h"
#include "support/text.h"

namespace lark::forums {
namespace {

// Results of the pages.
constexpr int32_t kNotFound = 0;
constexpr int32_t kWritten = 1;
constexpr int32_t kRefused = 401;
constexpr int32_t kUnknown = 404;
constexpr int32_t kAreaBusy = 503;
constexpr int32_t kMemoryShown = 200;

void WriteOutput(const MsgRequest& r, std::string_view text) {
  plugin::OutputFile out(r.outPath);
  out.Write(text);
}

// 0 when the reader may open `area` for `access`; else the page's answer
// (an unknown area also gets its empty output file).
int32_t AreaRefusal(MsgRequest& r, std::string_view area, ConfAccess access) {
  if (kzbind::GetRamIndex(r.session, area, 1) == 0) {
    WriteOutput(r, "");
    return kUnknown;
  }
  if (!CheckConfAccess(r.sd, area, access)) return kRefused;
  return 0;
}

// Opens the area with headers, texts and members: 0, or the answer when it
// cannot be opened (the output file then says so): 503 when the engine's
// files refused (an area another process is repairing, or whose repair
// could not run yet), else not found.
int32_t OpenArea(MsgRequest& r, std::string_view area) {
  const kzbind::ChangeWatch open(r.session);
  if (kzbind::OpenSub(r.session, area, true, true, true)) return 0;
  WriteOutput(r, "Can't find conference " + std::string(area) + "\n");
  return open.FailureMet() ? kAreaBusy : kNotFound;
}

// A message number of the open area: 0 the first, negative counts back
// from the last, and a number still not above 0 is the first.
int32_t MessagePosition(const kzbind::EngineSession& s, int32_t number) {
  const int64_t first = AreaFirst(s), last = AreaLast(s);
  int64_t at = number;
  if (at < 0) at += last + 1;
  if (at <= 0) at = first;
  return static_cast<int32_t>(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
}

// Runs `name` from forums/ with the page's context: 1 written, else 0.
int32_t RunTemplate(MsgRequest& r, MsgPageContext& ctx, std::string_view name) {
  TemplateType tpl{};
  if (!plugin::FillTemplateType(&tpl, MsgDispatch, TemplatePath(name), kTokenCount, MsgTokenTable()))
    return kNotFound;
  return r.makeFile(r.sd, &tpl, &ctx, r.outPath) != 0 ? kWritten : kNotFound;
}

int32_t MemoryPage(MsgRequest& r) {
  WriteOutput(r, std::to_string(plugin::GetHeapBytes()) + " / " + std::to_string(kzbind::GetMemory(r.session)));
  return kMemoryShown;
}

// Multipost answers this without a form.
constexpr std::string_view kMultiPostNeedsForm = "multipost requies a form.\n";
constexpr int32_t kFormMissing = 200;
constexpr std::size_t kReturnMax = 127;

// The folder of the site that the pages RETURN names are taken from.
constexpr std::string_view kReturnFolder = "forums";

// What a change that is stored shows when its page may not be shown to the
// one who made it (a mail edit by a sender who receives no mail): never a
// refusal, which would say that nothing was stored.
constexpr std::string_view kChangeStored = "The change was stored.\n";
constexpr int32_t kChangeStoredShown = 200;

int32_t ReadMessagePage(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t number,
                        bool exact);

// After a post, a delete or a multipost: the page RETURN names, else
// message `number` of `area` (with `exact`, that message or none: in MAIL
// not the reader's next mail after it).
int32_t PageAfterChange(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t number,
                        bool exact = false) {
  if (r.form) {
    const std::string_view back = std::string_view(r.form->FieldValue("RETURN")).substr(0, kReturnMax);
    if (plugin::ContainsText(".HTM", back)) {
      if (const std::optional<std::string> page = kzbind::TakeSiteReturnPage(r.sd, kReturnFolder, back)) {
        std::memcpy(r.outPath, page->c_str(), page->size() + 1);
        return kWritten;
      }
    }
  }
  const int32_t shown = ReadMessagePage(r, area, templateName, number, exact);
  if (shown != kRefused) return shown;
  WriteOutput(r, kChangeStored);
  return kChangeStoredShown;
}

// The message a post shows: BACKTO when it is given (and no EDIT), else
// the message the post stored, which other posters' messages stored at the
// same time never replace.
int32_t PostCommand(MsgRequest& r, const kzbind::UrlCommand& c) {
  std::string area;
  int32_t stored = 0;
  const int32_t result = PostFromForm(r, c.Number(0), area, stored);
  if (result != kWritten) {
    WriteOutput(r, "");
    return result;
  }
  const int32_t backTo = plugin::LeadingInt32(r.form->FieldValue("BACKTO"));
  if (plugin::LeadingInt32(r.form->FieldValue("EDIT")) == 0 && backTo != 0)
    return PageAfterChange(r, area, c.Param(1), backTo);
  return PageAfterChange(r, area, c.Param(1), stored, true);
}

int32_t DeleteCommand(MsgRequest& r, const kzbind::UrlCommand& c) {
  int32_t next = 0;
  const int32_t result = DeleteMessage(r, c.Param(0), c.Number(1), next);
  if (result != kWritten) {
    WriteOutput(r, "");
    return result;
  }
  return PageAfterChange(r, c.Param(0), c.Param(2), next);
}

int32_t MultiPostCommand(MsgRequest& r) {
  if (!r.form) {
    WriteOutput(r, kMultiPostNeedsForm);
    return kFormMissing;
  }
  const int32_t result = MultiPost(r);
  if (result != kWritten) {
    WriteOutput(r, "");
    return result;
  }
  return PageAfterChange(r, r.session.openArea, {}, 0);
}

}  // namespace

int32_t ReadPage(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t number) {
  return ReadMessagePage(r, area, templateName, number, false);
}

namespace {

int32_t ReadMessagePage(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t number,
                        bool exact) {
  if (int32_t refusal = AreaRefusal(r, area, ConfAccess::kRead)) return refusal;
  if (const int32_t closed = OpenArea(r, area)) return closed;
  MsgPageContext ctx(r.session, PageMode::kRead, kzbind::BoardTemplateName(templateName, kReadTemplate));
  if (IsMailConference(area)) {
    if (!MailSetup(r.sd, ctx, number) || (exact && ctx.position != number)) return kRefused;
  } else {
    const int32_t position = MessagePosition(r.session, number);
    MsgHeader h{};
    if (!ReadByNumber(r.session, position, h)) {
      WriteOutput(r, "Can't find that message\n");
      return kNotFound;
    }
    ctx.position = position;
    ctx.SetOwnMessage(h);
  }
  const std::string name = ctx.templateName;
  if (RunTemplate(r, ctx, name) != kWritten) return kNotFound;
  if (!ctx.mailMode)
    kzbind::UpdateHighMsg(r.session, LoginName(r.sd), ctx.position);
  else if (ctx.own[KZ_MSGHDR_LOGGED] == 0)
    kzbind::ExportEmail(r.session, ctx.position, kzbind::kEmailReceived, ctx.mailName);
  return kWritten;
}

}  // namespace

int32_t ListPage(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t pageSize,
                 int32_t start) {
  if (int32_t refusal = AreaRefusal(r, area, ConfAccess::kRead)) return refusal;
  if (const int32_t closed = OpenArea(r, area)) return closed;
  std::string key;
  bool searchText = true;
  if (r.form) {
    key = std::string(r.form->FieldValue("KEY")).substr(0, kSearchKeyMax);
    const char* headersOnly = r.form->FieldValue("SEARCHTEXT");
    searchText = plugin::UpperChar(headersOnly[0]) != 'N';
  }
  MsgPageContext ctx(r.session, PageMode::kList,
                     kzbind::BoardTemplateName(templateName, key.empty() ? kListTemplate : kSearchTemplate));
  ctx.searchKey = key;
  ctx.searchKeyUpper = key;
  for (char& c : ctx.searchKeyUpper) c = plugin::UpperChar(c);
  ctx.searchText = searchText;
  ctx.pageSize = pageSize;
  if (IsMailConference(area)) {
    if (!MailSetup(r.sd, ctx, start)) return kRefused;
  } else {
    ctx.position = std::max(MessagePosition(r.session, start), AreaFirst(r.session));
  }
  ctx.listStart = ctx.mailMode ? ctx.position : start;
  const std::string name = ctx.templateName;
  return RunTemplate(r, ctx, name);
}

int32_t ConfPage(MsgRequest& r, std::string_view pattern, std::string_view templateName) {
  MsgPageContext ctx(r.session, PageMode::kConf, kzbind::BoardTemplateName(templateName, kConfTemplate));
  ctx.pageSize = kzbind::SubListCount(r.session, 0);
  ctx.searchKey = std::string(pattern.substr(0, kConfPatternMax));
  ctx.searchKeyUpper = ctx.searchKey;
  if (ctx.pageSize < 1) {
    WriteOutput(r, "");
    return kUnknown;
  }
  const std::string name = ctx.templateName;
  return RunTemplate(r, ctx, name);
}

int32_t PostFormPage(MsgRequest& r, std::string_view area, std::string_view postTemplate, int32_t replyTo,
                     std::string_view readTemplate) {
  if (int32_t refusal = AreaRefusal(r, area, ConfAccess::kWrite)) return refusal;
  // The replied-to message shows on the form: only to those who may read it.
  if (replyTo != 0 && !CheckConfAccess(r.sd, area, ConfAccess::kRead)) return kRefused;
  if (const int32_t closed = OpenArea(r, area)) return closed;
  MsgPageContext ctx(r.session, PageMode::kPostForm, kzbind::BoardTemplateName(readTemplate, kReadTemplate));
  // A mail form is for readers with a mail name, and replies only to their
  // own mail.
  const bool mail = IsMailConference(area);
  if (mail && !LoadMailReader(r.sd, ctx)) return kRefused;
  MsgHeader h{};
  const bool found = replyTo != 0 && ReadByNumber(r.session, replyTo, h);
  if (mail && replyTo != 0 && !(found && MailPasses(ctx, h))) return kRefused;
  if (found) {
    ctx.SetOwnMessage(h);
    ctx.position = 1;
  }
  return RunTemplate(r, ctx, kzbind::BoardTemplateName(postTemplate, kPostTemplate));
}

int32_t RunMsgCommand(MsgRequest& r, std::string_view url) {
  if (url.empty() && r.form && r.form->Url()) url = r.form->Url();
  if (!r.outPath || r.outPath[0] == '\0') return kWritten;
  const kzbind::UrlCommand c = kzbind::ParseUrlCommand(url, kMarker, MsgCommandTable());
  switch (c.command) {
    case kCmdRead:
      return ReadPage(r, c.Param(0), c.Param(2), c.Number(1));
    case kCmdList:
      return ListPage(r, c.Param(0), c.Param(3), c.Number(2), c.Number(1));
    case kCmdConf:
      return ConfPage(r, c.Param(0), c.Param(1));
    case kCmdPost:
      if (r.form) return PostCommand(r, c);
      return PostFormPage(r, c.Param(0), c.Param(1), c.Number(2), c.Param(3));
    case kCmdMemory:
      return MemoryPage(r);
    case kCmdDelete:
      return DeleteCommand(r, c);
    case kCmdMultiPost:
      return MultiPostCommand(r);
    default:
      return kNotFound;
  }
}

}  // namespace lark::forums
