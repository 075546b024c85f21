// Appends entries to the update log given as first argument: the second
// argument's count of them, each naming this writer (the third argument); a
// count of 0 empties the log as a check does.
#include "update/SULog.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    update::setUpdaterLogPathForTesting(QString::fromLocal8Bit(argv[1]));
    const int count = QByteArray(argv[2]).toInt();
    const QString writer = QString::fromLocal8Bit(argv[3]);
    if (count == 0)
        update::SUClearLog();
    for (int i = 0; i < count; ++i)
        update::SULog(QStringLiteral("%1 entry %2 with some text to make the line longer than a word").arg(writer).arg(i));
    return 0;
}
