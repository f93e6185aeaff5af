// Texts between the console's byte strings and Qt's strings. Settings and
// request data are bytes; they are shown as UTF-8, and bytes that are not
// UTF-8 come back as they were shown.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace lark::console {

inline QString ToQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string FromQ(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace lark::console
