// The Security Manager's pictures: a small site in the scratch program
// folder (HomeDir "site/" with three folders, the alias folder "files/"),
// the rules of two of its folders, and the window on each inner page, with
// the progress window of the user-list load and with the notice of a rule
// whose IP action refuses every address.
#pragma once

#include <string>

#include "console/shots/camera.h"
#include "platform/ini_file.h"

namespace lark::admin {

// `programDir` ends in "/" and holds the user tables in Data/; `httpServ`
// is its HTTPSERV.INI, which gets HomeDir and the alias. False when the
// folders or the rules cannot be made.
bool TakeSecurityManagerPictures(console::Camera& camera, const std::string& programDir,
                                 platform::IniFile& httpServ, console::NoAnswers& answers);

}  // namespace lark::admin
