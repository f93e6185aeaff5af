// The progress window's picture while a routine runs: taken at the first
// gauge step past 0.
#pragma once

#include <functional>
#include <string>

#include "admin/common/qt/progress_form.h"
#include "console/shots/camera.h"

namespace lark::admin {

inline void TakeProgressPicture(console::Camera& camera, const std::string& name, ProgressForm* progress,
                                const std::function<void()>& routine) {
  bool taken = false;
  progress->SetStepHook([&](int pos) {
    if (taken || pos == 0) return;
    taken = true;
    camera.Take(name, progress);
  });
  routine();
  progress->SetStepHook(nullptr);
}

}  // namespace lark::admin
