// The program's title: the console window's caption, also the title of
// its message boxes. It is kept apart from Qt's application display name,
// which Qt appends to every window title it hands the window system once
// it is set, so that the title shown is exactly the caption.
#pragma once

#include <QString>

namespace lark::console {

QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace lark::console
