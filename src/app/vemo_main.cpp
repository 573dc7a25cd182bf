#include <cstdio>

#include "host_platform.h"
#include "vemo.h"

int main() {
    std::unique_ptr<vemo::Platform> platform = vemo::makeHostPlatform();
    if (!platform) {
        std::fputs("vemo: no snapshot source on this host\n", stderr);
        return 1;
    }
    return vemo::vemo(*platform, stdout, stderr);
}
