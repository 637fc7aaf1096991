#include "support/test_support.h"

#include "media/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::test {

QString bin_dir()
{
    // The macro has to expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    return QStringLiteral(KORVA_TEST_BIN_DIR);
}

QString ffmpeg()
{
    return QDir(bin_dir()).filePath(QStringLiteral("ffmpeg"));
}

QString ffprobe()
{
    return QDir(bin_dir()).filePath(QStringLiteral("ffprobe"));
}

QString helper(const QString& name)
{
    return QDir(QStringLiteral(KORVA_TEST_HELPER_DIR)).filePath(name);
}

QString make_clip(const QString& folder, const QString& name, double seconds, const QString& size, bool with_audio)
{
    const QString path = QDir(folder).filePath(name);
    // ffmpeg applies options to the next file named, so the arguments grow in order: inputs, then
    // codecs, then the output path.
    QStringList args{"-hide_banner", "-loglevel",
                     "error",        "-y",
                     "-f",           "lavfi",
                     "-i",           QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
    // The sound is a second input and has to be added before the first output option.
    if (with_audio)
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p";
    if (with_audio)
        args << "-c:a"
             << "aac"
             << "-shortest";
    args << path;
    const ChildResult r = run_child(ffmpeg(), args);
    return r.ok() ? path : QString();
}

QString make_pcm_clip(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    // The container is forced with "-f matroska", so even a name ending in .mp4 gets a Matroska
    // file, which can hold PCM.
    const ChildResult r =
        run_child(ffmpeg(), {"-hide_banner", "-loglevel", "error",   "-y",
                             "-f",           "lavfi",     "-i",      "testsrc=size=64x64:rate=25:duration=0.5",
                             "-f",           "lavfi",     "-i",      "sine=duration=0.5",
                             "-c:v",         "libx264",   "-preset", "ultrafast",
                             "-pix_fmt",     "yuv420p",   "-c:a",    "pcm_s16le",
                             "-f",           "matroska",  path});
    return r.ok() ? path : QString();
}

TestContext::TestContext()
{
    // Both members are already built when this body runs, so the view's address is valid to
    // attach.
    locate_tools(ctx, bin_dir());
    ctx.attach_view(&view);
    ctx.settings.encoder.set("libx264");
    ctx.settings.preset.set("ultrafast");
}

bool wait_until(const std::function<bool()>& condition, int limit_ms)
{
    QDeadlineTimer deadline(limit_ms);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT_TRUE returns from this function only, which must therefore be void; the calling test
    // runs on with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    // An empty file and an unreadable one look the same to the caller.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_raw_name(const QString& folder, const QByteArray& name, bool folder_too)
{
    QDir().mkpath(folder);
    // The path is joined as bytes, since a trip through QString could alter a name that is not
    // valid UTF-8.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    if (folder_too) {
        ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
        return;
    }
    // O_EXCL makes an existing entry of that name an error, so the file is known to be new.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

bool raw_exists(const QString& folder, const QByteArray& name)
{
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is gone still counts as present.
    return ::lstat((QFile::encodeName(folder) + '/' + name).constData(), &st) == 0;
}

QString write_script(const QString& folder, const QString& name, const QString& body)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString encode_stand_in(const QString& folder, const QString& name, const QString& body)
{
    // Only the first argument decides: "-y …" falls through to the body, while "-hide_banner … -y"
    // goes to the real ffmpeg, and exec never returns to the body. The body is appended after
    // arg(), so a "%1" inside it stays as written.
    return write_script(folder, name, QStringLiteral("[ \"$1\" = -y ] || exec '%1' \"$@\"\n").arg(ffmpeg()) + body);
}

bool partial_file_written(const QString& folder)
{
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.korva-partial*")}))
        if (f.size() > 0)
            return true;
    return false;
}

QList<QPair<qint64, QChar>> child_processes()
{
    QList<QPair<qint64, QChar>> children;
    const qint64 self = getpid();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or ")", so the split starts after the
        // last one: "12 (a b) S 7 …" gives "S" as the state and "7" as the parent. An empty read
        // gives a single field and fails the size check below.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == self)
            children.append({pid, QChar(fields[0].at(0))});
    }
    return children;
}

// The loop wrapper makes the macro one statement and ends the lock's scope with it.
#define RECORD(member, value)                                                                                          \
    do {                                                                                                               \
        QMutexLocker lock(&mutex_);                                                                                    \
        member.push_back(value);                                                                                       \
    } while (0)

void RecordingView::append_status(const QString& line)
{
    RECORD(status_, line);
}
void RecordingView::append_debug(const QString& line)
{
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&mutex_);
        debug_.push_back(line);
        // The hook is copied under the lock and called after it is released, so it may read this
        // view; QMutex is not recursive, and calling it while locked would deadlock. The line is
        // stored first, so debug() already includes it.
        hook = debug_hook_;
    }
    if (hook)
        hook(line);
}
void RecordingView::append_history(const QString& line)
{
    RECORD(history_, line);
}
void RecordingView::set_stats_text(const QString& text)
{
    QMutexLocker lock(&mutex_);
    stats_ = text;
}
void RecordingView::set_current_file(const QString& text)
{
    QMutexLocker lock(&mutex_);
    current_file_ = text;
}
void RecordingView::set_progress(double percent, const QString& label)
{
    QMutexLocker lock(&mutex_);
    progress_.push_back(percent);
    progress_labels_.push_back(label);
}
void RecordingView::set_progress_bar(double percent)
{
    QMutexLocker lock(&mutex_);
    progress_.push_back(percent);
    // One label is stored per percentage to keep both lists the same length: after
    // set_progress(10, "a"), a bar update to 20 adds a second "a". The empty check is needed
    // because last() requires an element.
    progress_labels_.push_back(progress_labels_.isEmpty() ? QString() : progress_labels_.last());
}
void RecordingView::set_total_progress(double percent, const QString&)
{
    // The label is dropped; tests can read back the percentages only.
    RECORD(total_progress_, percent);
}
void RecordingView::refresh_queue_row(qint64 id)
{
    RECORD(refreshed_rows_, id);
}
// Leaves no record, unlike the row updates around it.
void RecordingView::refresh_queue() {}
void RecordingView::queue_rows_added(const std::vector<qint64>& ids)
{
    QMutexLocker lock(&mutex_);
    added_rows_.insert(added_rows_.end(), ids.begin(), ids.end());
}
void RecordingView::show_message(MessageKind kind, const QString& title, const QString& text)
{
    // The extra parentheses stop the preprocessor from taking the commas in the braces as macro
    // argument separators.
    RECORD(messages_, (Message{kind, title, text}));
}
bool RecordingView::ask_yes_no(const QString& title, const QString& text)
{
    QMutexLocker lock(&mutex_);
    questions_.push_back(title + QStringLiteral(": ") + text);
    // Answers at once with the preset value, which is no until answer_questions changes it.
    return answer_;
}

#undef RECORD

QStringList RecordingView::status() const
{
    QMutexLocker l(&mutex_);
    // The copy is made before the lock is released, so the caller's list does not change while a
    // run goes on writing; the other getters work the same way.
    return status_;
}
QStringList RecordingView::debug() const
{
    QMutexLocker l(&mutex_);
    return debug_;
}
QStringList RecordingView::history() const
{
    QMutexLocker l(&mutex_);
    return history_;
}
QString RecordingView::stats() const
{
    QMutexLocker l(&mutex_);
    return stats_;
}
QString RecordingView::current_file() const
{
    QMutexLocker l(&mutex_);
    return current_file_;
}
std::vector<double> RecordingView::progress() const
{
    QMutexLocker l(&mutex_);
    return progress_;
}
QStringList RecordingView::progress_labels() const
{
    QMutexLocker l(&mutex_);
    return progress_labels_;
}
std::vector<double> RecordingView::total_progress() const
{
    QMutexLocker l(&mutex_);
    return total_progress_;
}
std::vector<RecordingView::Message> RecordingView::messages() const
{
    QMutexLocker l(&mutex_);
    return messages_;
}
QStringList RecordingView::questions() const
{
    QMutexLocker l(&mutex_);
    return questions_;
}
std::vector<qint64> RecordingView::added_rows() const
{
    QMutexLocker l(&mutex_);
    return added_rows_;
}
std::vector<qint64> RecordingView::refreshed_rows() const
{
    QMutexLocker l(&mutex_);
    return refreshed_rows_;
}
void RecordingView::answer_questions(bool yes)
{
    QMutexLocker l(&mutex_);
    answer_ = yes;
}
void RecordingView::on_debug_line(std::function<void(const QString&)> hook)
{
    QMutexLocker l(&mutex_);
    // An empty function removes the hook. A line being written at that moment may still reach the
    // earlier one, since append_debug calls its own copy.
    debug_hook_ = std::move(hook);
}

QStringList tree_of(const QString& folder)
{
    QStringList entries;
    // Hidden and System bring in dot-files and broken links, which a plain listing leaves out.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    // Directory order is not fixed, so sorting is what lets two listings be compared.
    entries.sort();
    return entries;
}

}  // namespace korva::test
