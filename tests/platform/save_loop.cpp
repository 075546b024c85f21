// A small program for the killed-save test in tst_foundation.cpp: saves the
// defaults file it is given over and over until it is killed.
//
//   glimmora_save_loop <defaults file> <text to write>
//
// The text is made once by the test, so the loop spends its time writing the
// file, where a kill can do harm. It prints "saving" once the first save has
// landed.
#include "platform/foundation/Files.h"

#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: glimmora_save_loop <defaults file> <text file>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile source(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = source.readAll();
    if (text.isEmpty())
        return 1;
    for (int i = 0;; ++i) {
        if (!platform::files::writeAtomically(path, text, 0600))
            return 1;
        if (i == 0) {
            std::printf("saving\n");
            std::fflush(stdout);
        }
    }
}
