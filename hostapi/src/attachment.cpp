// The attachment lock and the view it guards.
#include "attachment.h"

#include <mutex>

#include "support/text.h"

namespace lark::hostapi {
namespace {

struct Attached {
  std::shared_mutex lock;
  ServerView* view = nullptr;
  int maxSockets = 0;
};

// Kept until the process ends: late calls from other threads still find it.
Attached& State() {
  static Attached* a = new Attached;
  return *a;
}

}  // namespace

Hold::Hold() : lock_(State().lock), view_(State().view) {}

bool Hold::InRange(int cid) const noexcept { return view_ && cid >= 1 && cid <= State().maxSockets; }

void SetAttachment(ServerView* view, void (*onChange)(ServerView* previous, ServerView* next)) {
  Attached& a = State();
  std::unique_lock lock(a.lock);
  ServerView* previous = a.view;
  a.view = nullptr;
  a.maxSockets = 0;
  onChange(previous, view);
  a.view = view;
  a.maxSockets = view ? view->MaxSockets() : 0;
}

void CopyText(char* dest, std::string_view text, std::size_t max) noexcept {
  if (dest) ShortToCharArray(dest, text, max + 1);
}

}  // namespace lark::hostapi
