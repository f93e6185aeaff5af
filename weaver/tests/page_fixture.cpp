// The page-run fixture.
#include "page_fixture.h"

#include <unistd.h>

#include <cstdio>

namespace lark::weaver::test {

// Enters dir_ so relative paths in pages and includes resolve against it. The old folder is
// restored in the destructor.
PageTest::PageTest() {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) oldCwd_ = cwd;
  if (::chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_.path();
  folders_.Add(dir_.path());
  services_.folders = &folders_;
  services_.roots = &roots_;
  services_.libraries = &libraries_;
  sd_.Version = LARK_INTERFACE_VERSION;
  sd_.Cid = 3;
  // The temp folder is the page folder with a trailing "/".
  std::snprintf(tempDir_, sizeof tempDir_, "%s/", dir_.path().c_str());
  sd_.TempDir = tempDir_;
  const std::pair<int32_t, const char*> table[] = {
      {kEcho, "$echo"},        {kHello, "$hello"},  {kEmpty, "$empty"},     {kCount, "$count"},
      {kAbortAfter, "$abort"}, {kTagValue, "$tag"}, {kEscaped, "$escaped"}, {kTen, "$ten"},
      {kLong, "$long"},        {kBracket, "$br"},   {kContext, "$ctx"},
  };
  // Token names are copied into TokenEntry's fixed buffer; snprintf cuts any longer one.
  for (auto [code, name] : table) {
    TokenEntry e{};
    e.Code = code;
    std::snprintf(e.Name, sizeof e.Name, "%s", name);
    tokens_.push_back(e);
  }
  tpl_.Callback = &PageTest::Callback;
  tpl_.TokenCount = static_cast<int32_t>(tokens_.size());
  tpl_.Tokens = tokens_.data();
}

PageTest::~PageTest() {
  if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
}

void PageTest::File(const std::string& name, std::string_view text) {
  lark::test::WriteFile(dir_ / name, text);
}

std::string PageTest::Page(std::string_view text) {
  File("page.htm", text);
  return RunFile("page.htm");
}

std::string PageTest::RunFile(const std::string& name) {
  // Names starting with "/" are used as they are.
  std::string path = name.front() == '/' ? name : dir_ / name;
  std::snprintf(tpl_.Path, sizeof tpl_.Path, "%s", path.c_str());
  // Passing this as the context is how Callback reaches the fixture's counters and extra_.
  result_ = ExecTemplate(&sd_, &tpl_, this, (dir_ / "out.htm").c_str(), services_);
  return Output();
}

std::string PageTest::Output() const { return lark::test::ReadFile(dir_ / "out.htm"); }

// Records each call and its arguments, then writes the token's value into out. snprintf cuts it to
// 5119 characters plus the terminator.
int32_t PageTest::Callback(SERVERDATA* sd, int32_t code, char* args, void* context, char* out) {
  auto* self = static_cast<PageTest*>(context);
  // n counts this call as well, so the first $count on a page gives "1".
  int n = ++self->calls_;
  self->argsSeen_.emplace_back(args);
  std::string value;
  switch (code) {
    case kEcho:
      value = args;
      break;
    case kHello:
      value = "Hello";
      break;
    case kEmpty:
      break;
    case kCount:
      value = std::to_string(n);
      break;
    case kAbortAfter:
      value = "x";
      // With abortAfter_ at 0, the first $abort call already sets the abort.
      if (n >= self->abortAfter_) SdSetAbort(sd, 1);
      break;
    case kTagValue:
      value = "<$hello>";
      break;
    case kEscaped:
      value = "&lt;$hello>";
      break;
    case kTen:
      value = "10";
      break;
    case kLong:
      value.assign(3000, 'L');
      break;
    case kBracket:
      value = "[" + std::string(args) + "]";
      break;
    case kContext:
      value = self->extra_;
      break;
  }
  std::snprintf(out, 5120, "%s", value.c_str());
  return 1;
}

// calls_ is reset before each case, so $count and $abort count from the start of that page.
void PageTest::Check(std::initializer_list<PageCase> cases) {
  for (const PageCase& c : cases) {
    calls_ = 0;
    EXPECT_EQ(Page(c.page), c.out) << c.what;
    EXPECT_EQ(result_, 1) << c.what;
  }
}

}  // namespace lark::weaver::test
