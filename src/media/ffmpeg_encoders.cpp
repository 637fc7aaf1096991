/*
 * Asks an ffmpeg binary for its encoders and keeps the latest good answer in a single slot guarded
 * by a mutex. The file's stamp is taken before the query and again after it, and the answer is
 * stored only if both agree. Asking about another path replaces the slot.
 */
#include "media/ffmpeg_encoders.h"

#include "media/file_identity.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <optional>

namespace korva {

namespace {

// A listing takes a fraction of a second; one that hangs must not hold a run's start for long.
constexpr int kListingTimeoutMs = 20000;

struct Remembered {
    QString ffmpeg;
    FileStamp stamp;
    EncoderListing listing;
};

QMutex remembered_mutex;
std::optional<Remembered> remembered;

}  // namespace

QString child_failure_text(const QString& program, const QStringList& args, const ChildResult& r)
{
    // The order matters: exit_code is also -1 for a child that never started or timed out, so
    // those cases are told apart first.
    if (!r.started)
        return r.error;
    const QString command = (QStringList{QDir::toNativeSeparators(program)} + args).join(QLatin1Char(' '));
    if (r.timed_out)
        return QStringLiteral("command '%1' did not end in time").arg(command);
    if (r.exit_code < 0)
        return QStringLiteral("command '%1' ended abnormally").arg(command);
    return QStringLiteral("command '%1' returned exit status %2").arg(command).arg(r.exit_code);
}

QStringList encoder_names(const QString& listing)
{
    // Six capability flags in fixed places. A row " V....D libx264" yields "libx264", while the
    // legend row " V..... = Video" also matches and is dropped for its "=".
    static const QRegularExpression columns(QStringLiteral("^[VAS.][F.][S.][X.][B.][D.]$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.size() >= 2 && words[1] != QLatin1String("=") && columns.match(words[0]).hasMatch())
            names << words[1].toLower();
    }
    return names;
}

EncoderListing ffmpeg_encoders(const QString& ffmpeg)
{
    // A path that cannot be examined has no stamp; the query still runs, but its answer is not
    // remembered.
    const std::optional<FileStamp> stamp = target_stamp(ffmpeg);
    {
        // Released before the child runs, so a slow query does not block other callers. Two
        // threads may therefore both query at once.
        QMutexLocker lock(&remembered_mutex);
        if (stamp && remembered && remembered->ffmpeg == ffmpeg && remembered->stamp == *stamp)
            return remembered->listing;
    }
    const QStringList args{"-hide_banner", "-encoders"};
    ChildOptions options;
    options.timeout_ms = kListingTimeoutMs;
    const ChildResult r = run_child(ffmpeg, args, options);
    EncoderListing listing;
    if (!r.ok()) {
        listing.error = child_failure_text(ffmpeg, args, r);
        return listing;
    }
    listing.ok = true;
    listing.text = QString::fromUtf8(r.output);
    listing.names = encoder_names(listing.text);
    // Remembered only when the file is still the one that answered.
    if (stamp && target_stamp(ffmpeg) == stamp) {
        QMutexLocker lock(&remembered_mutex);
        remembered = Remembered{ffmpeg, *stamp, listing};
    }
    return listing;
}

}  // namespace korva
