// folwen-thumbnailer: the host that loads the Folwen plug-in module and serves one request, as a
// freedesktop thumbnailer (a file manager starts it once per file) or for a preview.
//
//   folwen-thumbnailer [-s SIZE] [--timeout S] [--] INPUT OUTPUT
//   folwen-thumbnailer --preview OUTDIR [--timeout S] [--] INPUT
//
// Exit status: 0 written, 1 nothing made, 2 usage, 3 time limit.
#include "thumbnailerHost.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    const int status = thumbnailerHost::run(argc, argv);
    // A cover drawn by the on-demand module leaves the offscreen application it made for its text;
    // ending it here lets its font database release what fontconfig gave it.
    delete QCoreApplication::instance();
    return status;
}
