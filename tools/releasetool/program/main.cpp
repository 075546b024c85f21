// glimmora-release: the maker's tool for software updates.
//   glimmora-release keys FOLDER
//       makes both key pairs in FOLDER (outside any repository)
//   glimmora-release release --keys FOLDER --tree TREE --version V
//                    [--display-version D] --out OUT --url ADDRESS
//       writes OUT/Glimmora_V.tar.gz and prints its feed item, the archive
//       at ADDRESS
//   glimmora-release adopt --keys FOLDER --url FEED TREE
//       makes an installed tree updatable: the keys' public halves and the
//       feed address in its Info.plist, the tree signed (the demo)
//   glimmora-release feed ITEM-FILE...
//       prints a feed of the items in the files
#include "tools/releasetool/ReleaseTool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Keys, signed releases and feed items of Glimmora updates"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("keys, release, adopt or feed"));
    const QCommandLineOption keysOption(QStringLiteral("keys"), QStringLiteral("The folder of the keys."), QStringLiteral("folder"));
    const QCommandLineOption treeOption(QStringLiteral("tree"), QStringLiteral("The program tree to release."), QStringLiteral("tree"));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("The new CFBundleVersion."), QStringLiteral("version"));
    const QCommandLineOption displayOption(QStringLiteral("display-version"), QStringLiteral("The version shown."), QStringLiteral("version"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Where the archive goes."), QStringLiteral("folder"));
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("The archive's address in the feed."), QStringLiteral("address"));
    parser.addOptions({keysOption, treeOption, versionOption, displayOption, outOption, urlOption});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString command = args.value(0);
    QString error;
    if (command == QLatin1String("keys") && args.size() == 2) {
        if (!releasetool::makeKeys(args.at(1), &error)) {
            err << "glimmora-release: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("release") && args.size() == 1) {
        for (const auto *option : {&keysOption, &treeOption, &versionOption, &outOption, &urlOption}) {
            if (!parser.isSet(*option)) {
                err << "glimmora-release: --" << option->names().constFirst() << " is needed\n";
                return 2;
            }
        }
        const auto keys = releasetool::loadKeys(parser.value(keysOption), &error);
        const auto release = keys ? releasetool::makeRelease(parser.value(treeOption), parser.value(outOption),
                                                             parser.value(versionOption), parser.value(displayOption),
                                                             *keys, &error)
                                  : std::nullopt;
        if (!release) {
            err << "glimmora-release: " << error << "\n";
            return 1;
        }
        out << releasetool::feedItem(*release, parser.value(urlOption)) << "\n";
        return 0;
    }
    if (command == QLatin1String("adopt") && args.size() == 2) {
        if (!parser.isSet(keysOption) || !parser.isSet(urlOption)) {
            err << "glimmora-release: --keys and --url are needed\n";
            return 2;
        }
        const auto keys = releasetool::loadKeys(parser.value(keysOption), &error);
        if (!keys || !releasetool::adoptTree(args.at(1), *keys, parser.value(urlOption), &error)) {
            err << "glimmora-release: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("feed") && args.size() >= 2) {
        QStringList items;
        for (const QString &path : args.mid(1)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                err << "glimmora-release: cannot read " << path << "\n";
                return 1;
            }
            items.append(QString::fromUtf8(file.readAll()).trimmed());
        }
        out << releasetool::feed(items);
        return 0;
    }
    parser.showHelp(2);
}
