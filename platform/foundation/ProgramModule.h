#pragma once
// A module of the program tree, "<tree>/lib/<file>" beside the program's
// "<tree>/bin/<program>", loaded with QLibrary when its entry point is first
// wanted rather than when the program starts. A module that cannot be loaded
// is said once in the log for each file tried. Any thread.
#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <mutex>

namespace platform {

class ProgramModule {
public:
    // fileName: "glimmora-pdf.so"; entryPoint: the one function looked up;
    // unavailable: what the log says cannot be done without it.
    ProgramModule(const QString &fileName, const char *entryPoint, const QString &unavailable);

    // The entry point, loaded at the first call; null when the module cannot
    // be loaded or lacks it. A loaded module stays until the process ends.
    QFunctionPointer entryPoint();

    // "<program's folder>/../lib/<file>".
    QString defaultPath() const;
    // Where the module is looked for from the next call on (the tests: the
    // module as built); empty for the default.
    void setPath(const QString &path);

private:
    std::mutex m_lock;
    const QString m_fileName;
    const QByteArray m_entryPointName;
    const QString m_unavailable;
    QString m_path;
    QFunctionPointer m_entryPoint = nullptr;
    bool m_failed = false;
};

} // namespace platform
