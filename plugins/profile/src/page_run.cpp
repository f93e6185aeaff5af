// Helpers of the profile commands.
#include "page_run.h"

#include <cstring>

#include "pluginlib/template_fill.h"
#include "userdb/schema.h"

namespace lark::profile {

// Answers 0 without calling the engine when FillTemplateType refuses the path; otherwise 1 exactly
// when makeFile answers non-zero. `page` is the callback's context, so it must live until makeFile
// returns.
std::int32_t RunPage(SERVERDATA* sd, std::string_view path, ProfilePageContext& page, const char* outPath) {
  TemplateType tpl{};
  if (!plugin::FillTemplateType(&tpl, ProfileTokenCallback, path, kTokenCount, ProfileTokens())) return 0;
  return page.services->makeFile(sd, &tpl, &page, outPath) != 0 ? 1 : 0;
}

std::string_view LoginOf(const SERVERDATA* sd) {
  return sd && sd->LoginName ? std::string_view(sd->LoginName) : std::string_view();
}

// Copies at most LARK_NAME_BUF - 1 bytes and always ends them with a NUL; without sd or a
// LoginName buffer nothing is set.
void SetLogin(SERVERDATA* sd, std::string_view name) {
  if (!sd || !sd->LoginName) return;
  const std::size_t n = name.copy(sd->LoginName, LARK_NAME_BUF - 1);
  sd->LoginName[n] = '\0';
}

std::string_view FormText(const plugin::FormType& form, std::string_view name) {
  const std::int32_t at = form.FindField(name);
  return at < 0 ? std::string_view() : std::string_view(form.Field(at).Value());
}

std::string_view FormBytes(const plugin::FormType& form, std::string_view name) {
  const std::int32_t at = form.FindField(name);
  return at < 0 ? std::string_view() : form.Field(at).ValueBytes();
}

dbe::Status PutFormValue(plugin::Cursor& users, std::string_view name, std::string_view value) {
  const auto type = static_cast<dbe::FieldType>(users.FieldTypeByName(name));
  // Only date and timestamp fields get this check. "1990-02-x1" is refused here, before any
  // conversion; "2/30/1990" passes it and is left to PutFieldByName to refuse.
  if ((type == dbe::FieldType::Date || type == dbe::FieldType::Timestamp) &&
      value.find_first_not_of("0123456789/-") != std::string_view::npos)
    return dbe::kInvalidValue;
  return users.PutFieldByName(name, value);
}

bool FieldAccessIs(plugin::Cursor& fields, std::string_view name, std::string_view letters) {
  if (fields.FindKey(name) != dbe::kOk) return false;
  const std::string access = fields.GetFieldTextByName(userdb::kFieldAccess);
  // Only the first letter of ACCESS counts. An empty ACCESS matches no letters at all.
  return !access.empty() && letters.find(access.front()) != std::string_view::npos;
}

}  // namespace lark::profile
