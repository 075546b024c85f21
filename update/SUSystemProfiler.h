#pragma once
// The system profile: facts about the computer and the program that the
// updater may add to the feed request and that the permission prompt shows.
// Each entry is a dictionary of "key" (the query parameter), "displayKey"
// (its label), "value" (what is sent) and "displayValue" (what is shown), in
// a fixed order; an entry whose fact cannot be read is left out.
#include <QString>
#include <QVariantList>

namespace update {

class SUHost;

struct SystemFacts {
    QString osVersion;
    QString machine;      // uname's machine ("x86_64"), empty when unknown
    QString model;        // the DMI product name
    int processors = 0;
    QString language;     // the first preferred language
    double cpuMHz = 0;    // 0 when unknown
    qint64 ramBytes = 0;

    // Reads the facts of the system whose files are under `root` ("/" for
    // this one): the machine from proc/sys/kernel/arch (uname's when
    // the file is missing and root is "/"), the model from
    // sys/class/dmi/id/product_name, the clock from cpu0's cpufreq, else
    // proc/cpuinfo; processors and memory from sysconf.
    static SystemFacts read(const QString &root = QStringLiteral("/"));
};

QVariantList systemProfileArray(const QString &appName, const QString &appVersion, const SystemFacts &facts);
QVariantList systemProfileArrayForHost(const SUHost &host);

} // namespace update
