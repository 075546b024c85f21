// glimmora-export [--title T] [--comments C] [--keyword K]... [--date ISO-8601]
//                 [--copy] [--wait SECONDS] FILE...   (or --help, -h)
// Puts pictures and movies on Glimmora's upload list, starting Glimmora first
// when it is not running. File and photo managers offer it under "Open With".
#include "plugins/ExportHandOff.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream errors(stderr);
    QString error;
    const std::optional<exporter::ExportOptions> options = exporter::parseArguments(app.arguments().mid(1), &error);
    if (!options) {
        errors << "glimmora-export: " << error << Qt::endl << exporter::usage() << Qt::flush;
        return exporter::Usage;
    }
    if (options->help) {
        QTextStream(stdout) << exporter::usage() << Qt::flush;
        return 0;
    }
    return exporter::runExport(*options, QDBusConnection::sessionBus(), exporter::startApplication, errors);
}
