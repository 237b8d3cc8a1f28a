#pragma once
// The desktop program's command line before the toolkit's parser sees it.
//
// The program accepts "-" and, as its users know it, "/" as switch
// characters. On Unix an absolute path begins with "/", so "/" cannot be a
// switch character for the parser: every document path would be taken for
// an unknown option. Instead "/" counts only in front of a declared name
// (nq, c, r, l, t and their long forms), which is rewritten to the "-" form
// here; any other argument that begins with "/" stays a document path. The
// value after an option that takes one is never rewritten ("-t /c" names
// the file "/c").

#include <string>
#include <vector>

namespace Norvik::veloris::app {

// The arguments without the program name, with the "/" switches rewritten
// ("/nq" to "-nq", "/target=x" to "--target=x"). Everything after "--" is
// left as it is.
std::vector<std::string> rewriteSlashSwitches(const std::vector<std::string>& arguments);

// What a run asks for before any window: the help or the version text.
enum class InfoRequest { none, help, version };

// "--help" or "--version" before any "--"; the first one given wins.
InfoRequest infoRequest(const std::vector<std::string>& arguments);

}  // namespace Norvik::veloris::app
