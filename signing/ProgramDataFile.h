#pragma once
// Files that come with the program (the CA file "CAs.pem", the manual): in
// a build they lie beside the executable; an installed program keeps them in
// its data folder <prefix>/share/veloris-pdf while it lives in <prefix>/bin.

#include <string>

namespace Norvik::veloris::signing {

// The file beside the program when it exists there, else the one in the
// installed data folder when that exists, else the path beside the program
// (so that messages name where the file was expected first).
std::string programDataFile(const std::string& programFolder, const std::string& name);

// The same for the running program's folder.
std::string programDataFile(const std::string& name);

}  // namespace Norvik::veloris::signing
