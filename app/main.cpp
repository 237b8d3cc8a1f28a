// The desktop program's entry: "--help" and "--version" are answered
// without a window; every other start goes to MainApp with the "/" switches
// rewritten for the toolkit's parser.
#include <wx/cmdline.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLineSwitches.h"
#include "app/MainApp.h"

using namespace Norvik::veloris::app;

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    switch (infoRequest(arguments)) {
    case InfoRequest::version:
        std::printf("veloris-pdf (Veloris PDF) %s\n", VELORIS_VERSION);
        return 0;
    case InfoRequest::help: {
        // The parser alone needs no toolkit start-up (and no display).
        char* programOnly[] = {const_cast<char*>("veloris-pdf"), nullptr};
        wxCmdLineParser parser(1, programOnly);
        describeCommandLine(parser);
        parser.SetLogo("Veloris PDF " VELORIS_VERSION " - PDF-Dokumente elektronisch signieren");
        std::fputs(parser.GetUsageString().utf8_str(), stdout);
        std::puts("  --help                Diese Hilfe anzeigen\n"
                  "  --version             Die Version anzeigen\n\n"
                  "Schalter gelten mit \"-\" und mit \"/\" (/nq, /c, /r, /l, /t);\n"
                  "jedes andere Argument, das mit \"/\" beginnt, ist das Dokument.");
        return 0;
    }
    case InfoRequest::none:
        break;
    }

    std::vector<std::string> rewritten = rewriteSlashSwitches(arguments);
    std::vector<char*> rewrittenArgv;
    rewrittenArgv.push_back(argv[0]);
    for (std::string& argument : rewritten) rewrittenArgv.push_back(argument.data());
    rewrittenArgv.push_back(nullptr);
    int rewrittenArgc = static_cast<int>(rewrittenArgv.size()) - 1;
    return wxEntry(rewrittenArgc, rewrittenArgv.data());
}
