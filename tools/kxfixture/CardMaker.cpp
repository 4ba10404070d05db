#include <cstdio>

#include "Commands.h"

int RunCardCommand(int, char**) {
    std::fprintf(stderr, "kxfixture: this command is not built yet\n");
    return 2;
}
