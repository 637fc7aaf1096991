/*
 * Works out where the program, its tools, its version file and its configuration live. Tool paths
 * are only composed, not checked; is_executable_file is the separate test. File names and the
 * configuration folder follow the system name the caller passes, while the /proc lookup depends on
 * the platform built for.
 */
#include "core/paths.h"

#include "core/system_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korva {

QString get_app_dir()
{
    // Qt can answer only once the application object exists. Before that, Linux reads the link to
    // its own process image, and the working directory is the last resort.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef Q_OS_LINUX
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.symLinkTarget()).absolutePath();
#endif
    return QDir::currentPath();
}

QString resource_path(const QString& name)
{
    // An absolute name comes back unchanged, because QDir::filePath does not join it.
    return QDir(get_app_dir()).filePath(name);
}

static QString exe_name(const QString& tool, const QString& os)
{
    return is_windows(os) ? tool + QStringLiteral(".exe") : tool;
}

std::pair<QString, QString> get_ffmpeg_paths(const QString& folder, const QString& os)
{
    const QDir dir(folder);
    return {dir.filePath(exe_name(QStringLiteral("ffmpeg"), os)),
            dir.filePath(exe_name(QStringLiteral("ffprobe"), os))};
}

QString get_ffplay_path(const QString& folder, const QString& os)
{
    return QDir(folder).filePath(exe_name(QStringLiteral("ffplay"), os));
}

// A clean read leaves `why` untouched, so the caller should pass in an empty string to tell the
// cases apart. An empty file counts as a clean read and gives an empty version.
QString load_version(const QString& folder, QString* why)
{
    QFile file(QDir(folder).filePath(QStringLiteral("current_version.txt")));
    if (!file.exists()) {
        if (why)
            *why = QStringLiteral("current_version.txt not found");
        return QStringLiteral("Unknown");
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("Could not read current_version.txt: ") + file.errorString();
        return QStringLiteral("Unknown");
    }
    const QByteArray bytes = file.readAll();
    // A version file that is not valid UTF-8 is as good as unreadable.
    QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts this character in place of malformed bytes, so finding it serves as the
    // validity test; a file that really contains it is refused too.
    if (text.contains(QChar::ReplacementCharacter)) {
        if (why)
            *why = QStringLiteral("Could not read current_version.txt: not valid UTF-8 text");
        return QStringLiteral("Unknown");
    }
    return text.trimmed();
}

QString launch_path()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return self.symLinkTarget();
#endif
    return QDir(get_app_dir()).filePath(QStringLiteral("korva-encoder"));
}

QString get_config_dir(const QString& os)
{
    QString folder;
    if (is_windows(os)) {
        // An empty APPDATA would put the folder wherever the program was started.
        const QString app_data = qEnvironmentVariable("APPDATA");
        folder = QDir(app_data.isEmpty() ? QDir::homePath() : app_data).filePath(QStringLiteral("KORVA_Encoder"));
    } else if (is_mac(os)) {
        folder = QDir(QDir::homePath()).filePath(QStringLiteral("Library/Application Support/KORVA_Encoder"));
    } else {
        // Unset and empty read the same here, and both fall back to ~/.config.
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString base = xdg.isEmpty() ? QDir(QDir::homePath()).filePath(QStringLiteral(".config")) : xdg;
        folder = QDir(base).filePath(QStringLiteral("korva_encoder"));
    }
    QDir().mkpath(folder);
    return folder;
}

bool is_executable_file(const QString& path)
{
    const QFileInfo info(path);
    // Directories can carry execute permission on Unix too, so isFile is needed to rule them out.
    return info.exists() && info.isFile() && info.isExecutable();
}

}  // namespace korva
