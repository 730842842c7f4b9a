// Host for the Folwen plug-in, following the freedesktop thumbnailer convention.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argv;
    if (argc < 2) {
        std::fprintf(stderr, "usage: folwen-thumbnailer -s SIZE INPUT OUTPUT.png\n");
        return 2;
    }
    std::fprintf(stderr, "folwen-thumbnailer: no plug-in is built yet\n");
    return 1;
}
