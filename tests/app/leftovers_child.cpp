// A child for the start-up sweep test: writes a file the way the program
// does until it is killed.
//
//   leftovers_child download <address>  a picture download into the private
//                                       downloads folder (the reply drips)
//   leftovers_child write <path>         atomic writes of a picture (an icon)
//                                       over and over
//
// It prints "writing" once the file it writes exists.
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/net/Http.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const QString argument = QString::fromLocal8Bit(argv[2]);
    const auto say = [] {
        std::printf("writing\n");
        std::fflush(stdout);
    };
    if (std::strcmp(argv[1], "download") == 0) {
        platform::net::HttpRequest request;
        request.url = argument;
        request.downloadTo = platform::folders::createDownloadFile(QStringLiteral(".download"));
        if (request.downloadTo.isEmpty())
            return 1;
        say();
        platform::net::send(request);
        return 1; // the test kills it first
    }
    if (std::strcmp(argv[1], "write") == 0) {
        const QByteArray picture(8 * 1024 * 1024, 'p');
        for (int i = 0;; ++i) {
            if (!platform::files::writeAtomically(argument, picture))
                return 1;
            if (i == 0)
                say();
        }
    }
    return 2;
}
