// veloris-sign: the headless front end of the signing path.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("veloris-sign %s\n", VELORIS_VERSION);
            return 0;
        }
    }
    std::fprintf(stderr, "veloris-sign: signing is not available in this build yet\n");
    return 1;
}
