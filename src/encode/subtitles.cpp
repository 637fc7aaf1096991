/*
 * Finds the .srt files that go with a video, makes copies ffmpeg can read, and turns them into
 * ffmpeg arguments. discover_subtitles looks at the manual file, then the one named like the
 * video, then the rest of the folder, and fills a SubtitlePlan; subtitle_arguments reads that plan
 * and writes inputs and maps for embedding, a filter for burning, or the remove flag. In between,
 * the encoding is worked out from the bytes and the text rewritten as UTF-8 in the work folder
 * when needed, so the contents of the user's file stay as they were.
 */
#include "encode/subtitles.h"

#include "encode/format_rules.h"

#include "core/app_context.h"
#include "media/child_process.h"
#include "media/probe.h"
#include "media/rename_no_replace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace korva {

// The codes are written as stream languages; the aliases are looked for in file names.
// infer_language_code_from_filename stops at the first entry that matches, so the order decides
// when several would, and the aliases must be lower case because the name is lowered first.
const std::vector<std::pair<QString, QStringList>> LANGUAGE_ALIASES{
    {"eng", {"english", "eng", "en"}},     {"fra", {"french", "fra", "fr"}},      {"spa", {"spanish", "spa", "es"}},
    {"deu", {"german", "deu", "de"}},      {"ita", {"italian", "ita", "it"}},     {"por", {"portuguese", "por", "pt"}},
    {"rus", {"russian", "rus", "ru"}},     {"jpn", {"japanese", "jpn", "ja"}},    {"kor", {"korean", "kor", "ko"}},
    {"chi", {"chinese", "chi", "zh"}},     {"nld", {"dutch", "nld", "nl"}},       {"pol", {"polish", "pol", "pl"}},
    {"tur", {"turkish", "tur", "tr"}},     {"ara", {"arabic", "ara", "ar"}},      {"hin", {"hindi", "hin", "hi"}},
    {"gre", {"greek", "gre", "el", "gr"}}, {"heb", {"hebrew", "heb", "he"}},      {"swe", {"swedish", "swe", "sv"}},
    {"fin", {"finnish", "fin", "fi"}},     {"dan", {"danish", "dan", "da"}},      {"nor", {"norwegian", "nor", "no"}},
    {"ron", {"romanian", "ron", "ro"}},    {"ces", {"czech", "ces", "cz", "cs"}}, {"hun", {"hungarian", "hun", "hu"}},
    {"tha", {"thai", "tha", "th"}},        {"vie", {"vietnamese", "vie", "vi"}},  {"ukr", {"ukrainian", "ukr", "ua"}},
    {"ind", {"indonesian", "ind", "id"}},  {"tgl", {"tagalog", "tgl", "tl"}},     {"srp", {"serbian", "srp", "sr"}},
    {"hrv", {"croatian", "hrv", "hr"}},
};

namespace {

// Windows-1252's letters and signs in 0x80..0x9F, where ISO-8859-1 has control
// codes; 0 marks the five bytes it leaves undefined.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Gives up on the first undefined byte: 0x80 is index 0 and gives U+20AC, while 0x81 is index 1,
// holds 0 and makes the whole text unreadable as Windows-1252.
std::optional<QString> decode_windows_1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative in the
        // comparison and the lookup below.
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80 && b <= 0x9F) {
            if (CP1252_HIGH[b - 0x80] == 0)
                return std::nullopt;
            text += QChar(CP1252_HIGH[b - 0x80]);
        } else {
            text += QChar(b);
        }
    }
    return text;
}

// The text of `bytes` when they are valid in `encoding`; a leading signature stays part of it.
std::optional<QString> decode_strictly(QStringDecoder::Encoding encoding, const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, where a stateful decoder would wait
    // for more bytes. ConvertInitialBom keeps the signature in the text, so that an unchanged
    // UTF-8 file compares equal later.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

// Tries the strictest readings first. UTF-8 has to come before Windows-1252, which accepts nearly
// any bytes: the pair C3 A9 is one letter, é, in UTF-8 but would pass as two characters in
// Windows-1252.
DecodedSubtitle decode_subtitle_text(const QByteArray& bytes)
{
    struct Signature {
        const char* bytes;
        int size;
        QStringDecoder::Encoding encoding;
        const char* name;
    };
    // UTF-32 before UTF-16: FF FE 00 00 also begins like UTF-16 LE.
    static const Signature SIGNATURES[] = {
        {"\x00\x00\xFE\xFF", 4, QStringDecoder::Utf32BE, "UTF-32 BE"},
        {"\xFF\xFE\x00\x00", 4, QStringDecoder::Utf32LE, "UTF-32 LE"},
        {"\xFE\xFF", 2, QStringDecoder::Utf16BE, "UTF-16 BE"},
        {"\xFF\xFE", 2, QStringDecoder::Utf16LE, "UTF-16 LE"},
    };
    for (const Signature& sig : SIGNATURES) {
        // The size is given because some signatures hold zero bytes, where a C string would end.
        if (!bytes.startsWith(QByteArray::fromRawData(sig.bytes, sig.size)))
            continue;
        if (auto text = decode_strictly(sig.encoding, bytes.mid(sig.size)))
            return {*text, QString::fromLatin1(sig.name)};
        break;  // a signature whose text does not follow it: the fallbacks below decide
    }
    // UTF-8 keeps its text, a leading signature included.
    if (auto text = decode_strictly(QStringDecoder::Utf8, bytes))
        return {*text, QStringLiteral("UTF-8")};
    if (auto text = decode_windows_1252(bytes))
        return {*text, QStringLiteral("Windows-1252")};
    return {QString::fromLatin1(bytes), QStringLiteral("ISO-8859-1")};  // reads any byte
}

// Returns `path` itself when nothing needs changing, a converted copy otherwise, and nothing on
// failure. `encoding` is set as soon as the text is decoded, so a failure that leaves it filled
// came from making the copy; converted relies on that.
std::optional<QString> ensure_utf8_encoding(const QString& path, const QString& work_folder, QString* error,
                                            QString* encoding)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::optional<QString>();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxSubtitleBytes)
        return fail(QStringLiteral("it is larger than %1 MB").arg(kMaxSubtitleBytes / (1024 * 1024)));
    // One byte over the limit is asked for, so a file that grew after the size test is still
    // caught, without reading all of it.
    const QByteArray bytes = file.read(kMaxSubtitleBytes + 1);
    file.close();
    if (bytes.size() > kMaxSubtitleBytes)
        return fail(QStringLiteral("it is larger than %1 MB").arg(kMaxSubtitleBytes / (1024 * 1024)));

    DecodedSubtitle decoded = decode_subtitle_text(bytes);
    if (encoding)
        *encoding = decoded.encoding;
    QString& text = decoded.text;
    // Pairs go first: were lone carriage returns replaced before them, each pair would become two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    // Comparing the bytes covers encoding and line ends at once; a UTF-8 file that needs neither
    // changed is not copied.
    const QByteArray out = text.toUtf8();
    if (out == bytes)
        return path;  // already as it should be: the file itself is used
    if (work_folder.isEmpty())
        return fail(QStringLiteral("it needs converting and there is no work folder"));
    // One folder per source file, so files of the same name from different folders never meet.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    // The key is the first 16 hex digits of a hash of the absolute path, so the same source lands
    // in the same folder on a later call and its copy is replaced there.
    const QDir dir(QDir(work_folder).filePath(key));
    if (!QDir().mkpath(dir.path()))
        return fail(QStringLiteral("could not create %1").arg(dir.path()));
    const QString copy = dir.filePath(QFileInfo(path).fileName());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half-written copy under this name.
    QSaveFile save(copy);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        return fail(save.errorString());
    return copy;
}

// Replaces each character of the base name other than letters, digits, underscore, dot and hyphen:
// "My Film (1).en.srt" becomes "My_Film__1_.en.srt". A rename that fails returns the old path, so
// the file can still be used under its own name.
QString sanitize_subtitle_filename(const AppContext& ctx, const QString& path)
{
    static const QRegularExpression unsafe(QStringLiteral("[^\\w.\\-]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    QString safe_base = base;
    safe_base.replace(unsafe, QStringLiteral("_"));
    const QString new_path = info.dir().filePath(safe_base + ext);
    if (safe_base == base)
        return path;
    QString problem;
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // as well.
    if (QFileInfo::exists(new_path) || QFileInfo(new_path).isSymLink())
        problem = QStringLiteral("%1 already exists").arg(new_path);
    else if (!rename_no_replace(path, new_path, &problem) && problem.isEmpty())
        problem = QStringLiteral("could not rename");
    if (!problem.isEmpty()) {
        ctx.debug(QStringLiteral("⚠️ Failed to rename subtitle %1: %2").arg(path, problem));
        return path;
    }
    ctx.debug(QStringLiteral("✅ Renamed subtitle: %1 → %2").arg(path, new_path));
    return new_path;
}

// Answers from ffprobe's JSON, not from its exit code: output that is no JSON object counts as a
// failed probe. A failure is told to debug and gives false, which makes subtitle_arguments leave
// the file out.
bool has_subtitle_stream(const AppContext& ctx, const QString& path)
{
    const ChildOptions options = probe_options(ctx, ctx.limits.full_probe_ms);  // a Force Stop kills it
    const ChildResult r =
        run_child(ctx.tools.ffprobe, {"-v", "error", "-print_format", "json", "-show_streams", path}, options);
    QString error;
    if (!r.started)
        error = r.error;
    else if (r.timed_out)
        error = QStringLiteral("timed out");
    else if (r.stopped)
        error = QStringLiteral("stopped");
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(r.output, &parse);
    if (error.isEmpty() && !doc.isObject())
        error = parse.errorString();
    if (!error.isEmpty()) {
        ctx.debug(QStringLiteral("⚠️ Failed to probe subtitle file %1: %2").arg(path, error));
        return false;
    }
    for (const QJsonValue& s : doc.object().value(QLatin1String("streams")).toArray())
        if (s.toObject().value(QLatin1String("codec_type")).toString() == QLatin1String("subtitle"))
            return true;
    return false;
}

// "show.fr.srt" is cut to "show.fr", matches no alias of the first entry but "fr" of the second,
// and gives "fra". With no match the code is "und", the standard one for undetermined.
QString infer_language_code_from_filename(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = (dot >= 0 ? name.left(dot) : name).toLower();
    for (const auto& [code, aliases] : LANGUAGE_ALIASES)
        for (const QString& alias : aliases)
            if (base.contains(alias))
                return code;
    return QStringLiteral("und");
}

QString escape_filter_path(const QString& path)
{
    // Option level: escape the option separator, the escape character and quotes.
    QString option;
    for (const QChar c : path) {
        if (c == QLatin1Char(':') || c == QLatin1Char('\\') || c == QLatin1Char('\''))
            option += QLatin1Char('\\');
        option += c;
    }
    // Graph level: the text stands between single quotes; a quote closes, is escaped, reopens.
    option.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return option;
}

namespace {

// A filled encoding on failure means the text was read but the copy could not be made, so the
// user's log gets the reason; a file that could not be opened goes to debug alone.
std::optional<QString> converted(const AppContext& ctx, const QString& path, const QString& work_folder)
{
    QString error;
    QString encoding;
    if (auto ok = ensure_utf8_encoding(path, work_folder, &error, &encoding)) {
        if (encoding != QLatin1String("UTF-8"))
            ctx.debug(QStringLiteral("ℹ️ Subtitle %1 is not UTF-8; read as %2").arg(path, encoding));
        return ok;
    }
    // Not the file's fault, or too large to be a subtitle: the user should see why it is left out.
    if (!encoding.isEmpty() || error.startsWith(QLatin1String("it is larger")))
        ctx.log(QStringLiteral("⚠️ Skipping subtitle %1: %2").arg(path, error));
    ctx.debug(QStringLiteral("⚠️ Skipping non-decodable subtitle: %1").arg(path));
    return std::nullopt;
}

// A subtitle file named by path (chosen by hand or beside the video) that may
// be read: false when it is missing or cannot be used. Only regular files are
// read: opening a named pipe would wait for a writer that may never come.
bool readable_subtitle(const AppContext& ctx, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!info.isFile()) {
        ctx.debug(QStringLiteral("⚠️ Skipping non-decodable subtitle: %1").arg(path));
        return false;
    }
    return true;
}

QString without_extension(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? info.dir().filePath(name.left(dot)) : path;
}

}  // namespace

bool subtitle_mode_reads_files(const QString& mode)
{
    return mode == QLatin1String("embed") || mode == QLatin1String("burn");
}

// Works in order of preference: the manual file, the .srt named like the source, then the folder
// by name. In burn mode the first usable one becomes burn_file; in embed mode embed_list collects
// each usable one.
SubtitlePlan discover_subtitles(AppContext& ctx, const QString& source, const QString& work_folder)
{
    JobSettings& s = ctx.settings;
    const QString mode = s.subtitle_mode.get();
    const bool sanitize = s.sanitize_subtitles.get() && mode != QLatin1String("remove");
    const bool reads = subtitle_mode_reads_files(mode);
    const bool burn = mode == QLatin1String("burn");
    SubtitlePlan plan;
    // Renames a user's file when asked to (the one change made to their files),
    // then, when the mode uses it, takes the copy the encode reads. `candidate`:
    // the mode would hand this file to ffmpeg if it can be read.
    const auto use = [&](const QString& found, bool candidate) -> std::optional<QString> {
        const QString original = sanitize ? sanitize_subtitle_filename(ctx, found) : found;
        // Modes that read no files still come this far, so their files are renamed when asked but
        // not converted or noted in the plan.
        if (!reads)
            return std::nullopt;
        // Noted before the conversion, so a file that then fails still counts as wanted, and the
        // folder scan does not try it again.
        if (candidate && !plan.wanted.contains(original))
            plan.wanted << original;
        const auto path = converted(ctx, original, work_folder);
        if (path && !plan.originals.contains(original)) {
            plan.originals << original;
            plan.original_of.insert(*path, original);
        }
        return path;
    };

    const QString manual = s.manual_subtitle_file.get().trimmed();
    if (!manual.isEmpty() && readable_subtitle(ctx, manual)) {
        // Renamed here, ahead of `use`, because the setting must follow the file: after a rename
        // the old path no longer exists. `use` then finds nothing left to replace in the name.
        const QString original = sanitize ? sanitize_subtitle_filename(ctx, manual) : manual;
        if (original != manual)
            s.manual_subtitle_file.set(original);  // every later video burns the same file
        if (auto path = use(original, true)) {
            plan.burn_file = *path;
            plan.embed_list << *path;
            ctx.debug(QStringLiteral("🔥 Using manually selected subtitle: %1").arg(*path));
        }
    }
    // A manual file that could not be used counts as none: the matching file is next.
    if (!plan.burn_file) {
        const QString matching = without_extension(source) + QStringLiteral(".srt");
        if (readable_subtitle(ctx, matching)) {
            if (auto path = use(matching, true)) {
                plan.burn_file = *path;
                plan.embed_list << *path;
                ctx.debug(QStringLiteral("🔥 Using matching .srt file: %1").arg(*path));
            }
        }
    }

    const QDir folder = QFileInfo(source).dir();
    // The list is taken once, so files renamed inside the loop do not turn up a second time.
    // QDir::System also lists pipes and sockets, hence the isFile() test before anything is
    // opened.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!entry.fileName().toLower().endsWith(QLatin1String(".srt")) || !entry.isFile())
            continue;
        if (plan.originals.contains(entry.filePath()) || plan.wanted.contains(entry.filePath()))
            continue;  // already taken above
        // Embedding takes every file; burning only the first one that can be read.
        const auto path = use(entry.filePath(), !burn || !plan.burn_file);
        if (!path)
            continue;
        if (!plan.burn_file && burn) {
            plan.burn_file = *path;
            ctx.debug(QStringLiteral("🔥 Using first found .srt in folder: %1").arg(*path));
        }
        if (!plan.embed_list.contains(*path))
            plan.embed_list << *path;
    }
    return plan;
}

SubtitleArgs subtitle_arguments(const AppContext& ctx, const SubtitlePlan& plan)
{
    const JobSettings& s = ctx.settings;
    const QString mode = s.subtitle_mode.get();
    SubtitleArgs args;
    if (mode == QLatin1String("embed")) {
        QStringList usable;
        for (const QString& path : plan.embed_list) {
            if (has_subtitle_stream(ctx, path)) {
                // -sub_charenc is an input option and counts only for the -i after it. UTF-8 holds
                // for files from discover_subtitles because ensure_utf8_encoding has passed or
                // converted them.
                args.inputs << "-sub_charenc"
                            << "UTF-8"
                            << "-i" << path;
                usable << path;
                args.given << path;
            } else {
                ctx.debug(QStringLiteral("⚠️ Skipping invalid or empty subtitle file: %1").arg(path));
            }
        }
        // Formats that hold no subtitle stream are refused before a run starts.
        const FormatRules* rules = format_rules(s.output_format.get());
        const QString codec = rules && !rules->subtitle_codec.isEmpty() ? rules->subtitle_codec : QStringLiteral("srt");
        for (int j = 0; j < usable.size(); ++j) {
            // Input 0 is left to the video, so subtitle inputs start at 1 while output streams
            // count from 0. Numbers follow `usable`, not embed_list: if the second of three files
            // is skipped, the third is input 2 and output subtitle 1. The caller must therefore
            // add args.inputs straight after the source.
            const int k = j + 1;
            const QFileInfo info(usable[j]);
            const QString name = info.fileName();
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            args.stream_args << "-map" << QStringLiteral("%1:s:0?").arg(k) << QStringLiteral("-c:s:%1").arg(j) << codec
                             << QStringLiteral("-metadata:s:s:%1").arg(j)
                             << QStringLiteral("language=") + infer_language_code_from_filename(usable[j])
                             << QStringLiteral("-metadata:s:s:%1").arg(j)
                             << QStringLiteral("title=") + (dot > 0 ? name.left(dot) : name);
            ctx.log(QStringLiteral("📎 Embedding subtitle: %1").arg(name));
            ctx.debug(QStringLiteral("📌 Mapping input %1:s:0 → output:s:%2").arg(k).arg(j));
        }
    } else if (mode == QLatin1String("burn") && plan.burn_file) {
        ctx.log(QStringLiteral("🔥 Burning subtitle: %1").arg(QFileInfo(*plan.burn_file).fileName()));
        const QString escaped = escape_filter_path(*plan.burn_file);
        args.burn_filter = QStringLiteral("subtitles='%1'").arg(escaped);
        args.given << *plan.burn_file;
        ctx.debug(QStringLiteral("🔥 Burned subtitle added via -vf: %1").arg(escaped));
    } else if (mode == QLatin1String("remove")) {
        ctx.log(QStringLiteral("🛑 Removing all existing subtitles"));
        ctx.debug(QStringLiteral("🛑 Subtitles: All subtitles will be removed (-sn)"));
        args.remove = true;
    }
    if (mode == QLatin1String("embed") && !plan.embed_list.isEmpty())
        ctx.debug(QStringLiteral("📎 Embedded %1 external .srt file(s) as soft subtitles.").arg(plan.embed_list.size()));
    else
        ctx.debug(QStringLiteral("ℹ️ No external subtitles embedded."));
    return args;
}

}  // namespace korva
