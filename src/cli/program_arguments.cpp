/*
 * Turns the command line into Qt strings without the program's name, from Qt's own list on Windows
 * and from the raw bytes elsewhere.
 */
#include "cli/program_arguments.h"

#include <QCoreApplication>
#include <QFile>

namespace korva::cli {

QStringList program_arguments(int argc, char* argv[], std::vector<bool>* unreadable)
{
#ifdef Q_OS_WIN
    // Windows hands the arguments over as UTF-16 text; the byte form is lossy.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // Qt's list exists only once a QCoreApplication has been constructed.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (unreadable)
        unreadable->assign(static_cast<size_t>(arguments.size()), false);
    return arguments;
#else
    QStringList arguments;
    if (unreadable)
        unreadable->clear();
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QFile::decodeName(bytes);
        arguments << text;
        // A round trip that changes the bytes shows the text lost something; one flag per argument
        // keeps both lists aligned by index.
        if (unreadable)
            unreadable->push_back(QFile::encodeName(text) != bytes);
    }
    return arguments;
#endif
}

}  // namespace korva::cli
