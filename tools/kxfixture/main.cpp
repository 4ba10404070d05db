// kxfixture: makes test and demo inputs.
//   kxfixture rec FILE [options]     a PC recording
//   kxfixture card IMAGE [options]   a whole camera card image
#include <cstdio>
#include <cstring>

#include "Commands.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "rec") == 0) return RunRecCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "card") == 0) return RunCardCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "%s\n%s", kRecUsage, kCardUsage);
    return 2;
}
