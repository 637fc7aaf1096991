/*
 * Follows subtitles from files on disk to the arguments given to ffmpeg. Discovery turns a video
 * path and the settings into a plan, with one file to burn and an ordered list to embed; the
 * argument step then turns that plan into inputs and stream options or a burn filter, depending on
 * the mode. The helpers for language, encoding, renaming and escaping are also tested alone, with
 * exact expected text or bytes. Two rules protect the user's files: conversion writes to a copy,
 * and renaming does not replace another file. Mode and format are read from the context at each
 * call, so one plan can be reused under changed settings.
 */
#include "encode/subtitles.h"
#include "media/child_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korva;
using test::read_all;
using test::write_file;

namespace {

// The cue is visible from time zero, so even the first rendered frame shows it.
const QByteArray kSrt = "1\n00:00:00,000 --> 00:00:05,000\nHELLO WORLD\n";

}  // namespace

TEST(SubtitleLanguage, FirstMatchingAliasRowWins)
{
    // Aliases match anywhere in the name and without regard to case, so GERMAN gives deu. The
    // order of the alias rows is therefore part of the behaviour: moving one can change the result
    // for names that contain several aliases.
    struct Case {
        const char* name;
        const char* code;
    } cases[] = {
        {"/v/french.srt", "eng"},                            // "en" occurs in "french" and English comes first
        {"/v/show.de.srt", "deu"}, {"/v/movie.srt", "vie"},  // "vi" in "movie"
        {"/v/clip.srt", "und"},    {"/v/Film.GERMAN.srt", "deu"}, {"/v/x.srt", "und"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(infer_language_code_from_filename(c.name), c.code) << c.name;
}

TEST(SubtitleEncoding, ConvertsIntoACopyAndNeverWritesTheUsersFile)
{
    // Source and work folder are kept apart so that the returned path tells whether a copy was
    // made.
    QTemporaryDir dir;
    QTemporaryDir work;
    // In the first row the lone byte E9 is not valid UTF-8, so it is read as Windows-1252 and
    // becomes C3 A9, while CR LF becomes LF. A bare CR also becomes LF, which makes a copy
    // necessary even for pure ASCII. An existing UTF-8 signature is kept and needs no copy.
    struct Case {
        const char* name;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"cp1252.srt", "caf\xe9 na\xefve\r\n", "caf\xc3\xa9 na\xc3\xafve\n"},
        {"bom.srt", "\xef\xbb\xbfhello\n", "\xef\xbb\xbfhello\n"},
        {"lone-cr.srt", "a\rb\r", "a\nb\n"},
        {"plain.srt", "already fine\n", "already fine\n"},
    };
    for (const Case& c : cases) {
        write_file(dir.filePath(c.name), c.in);
        QString error;
        const auto used = ensure_utf8_encoding(dir.filePath(c.name), work.path(), &error);
        ASSERT_TRUE(used.has_value()) << c.name;
        EXPECT_EQ(read_all(*used), c.out) << c.name;
        EXPECT_EQ(read_all(dir.filePath(c.name)), c.in) << c.name << ": the user's file changed";
        // A file that needs nothing is read where it is; a converted one lives in the work folder.
        EXPECT_EQ(*used == dir.filePath(c.name), c.in == c.out) << c.name;
        EXPECT_EQ(QFileInfo(*used).fileName(), c.name) << "the name carries the language";
    }
    QString error;
    // Failure is an empty result plus a reason in the error string.
    EXPECT_FALSE(ensure_utf8_encoding(dir.filePath("missing.srt"), work.path(), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ensure_utf8_encoding(dir.filePath("cp1252.srt"), QString(), &error).has_value())
        << "nowhere to write a copy";
}

TEST(SubtitleEncoding, ReadsBySignatureThenUtf8ThenWindows1252)
{
    // Writes the byte order mark and then each unit by hand, so the result does not depend on the
    // machine's byte order. The heart, U+2665, becomes 26 65 in big endian and 65 26 in little
    // endian.
    const auto utf16 = [](const QString& text, bool big_endian) {
        QByteArray bytes = big_endian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        for (const QChar c : text) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            bytes.append(big_endian ? hi : lo).append(big_endian ? lo : hi);
        }
        return bytes;
    };
    // Bytes 93, 94 and 80 cannot start a UTF-8 character, so that row falls through to
    // Windows-1252. Byte 81 has no meaning there, which moves the whole text to ISO-8859-1, where
    // it becomes U+0081. That literal is split in two because the compiler would otherwise read
    // the following b as another hex digit.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        const char* encoding;
    } cases[] = {
        {"UTF-16 LE", utf16(QStringLiteral("Ça va ♥"), false), QStringLiteral("Ça va ♥"), "UTF-16 LE"},
        {"UTF-16 BE", utf16(QStringLiteral("Ça va ♥"), true), QStringLiteral("Ça va ♥"), "UTF-16 BE"},
        {"UTF-8 keeps its signature", "\xEF\xBB\xBFok", QStringLiteral("\uFEFFok"), "UTF-8"},
        {"curly quotes of Windows", "\x93hi\x94 \x80", QStringLiteral("“hi” €"), "Windows-1252"},
        {"a byte Windows-1252 leaves undefined",
         "a\x81"
         "b\xe9",
         QStringLiteral("a\u0081bé"), "ISO-8859-1"},
    };
    for (const Case& c : cases) {
        const DecodedSubtitle decoded = decode_subtitle_text(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.name;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
    }
}

TEST(SubtitleEncoding, AFileOverTheLimitIsRefusedUnread)
{
    QTemporaryDir dir;
    QFile big(dir.filePath("huge.srt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that must be refused.
    ASSERT_TRUE(big.resize(kMaxSubtitleBytes + 1));  // sparse: costs no disk
    big.close();
    QString error;
    EXPECT_FALSE(ensure_utf8_encoding(big.fileName(), dir.path(), &error).has_value());
    // Checking the reason shows that the size stopped it and not some later decoding error.
    EXPECT_EQ(error, "it is larger than 50 MB");
}

TEST(SubtitleNames, SanitisingNeverReplacesAFile)
{
    test::TestContext t;
    QTemporaryDir dir;
    write_file(dir.filePath("My Movie (Final).srt"), kSrt);
    // Each unwanted character becomes its own underscore, so the space and bracket before "Final"
    // give two.
    EXPECT_EQ(sanitize_subtitle_filename(t.ctx, dir.filePath("My Movie (Final).srt")),
              dir.filePath("My_Movie__Final_.srt"));
    EXPECT_EQ(t.view.debug().last(), "✅ Renamed subtitle: " + dir.filePath("My Movie (Final).srt") + " → " +
                                         dir.filePath("My_Movie__Final_.srt"));
    // Letters outside ASCII, digits, dots, hyphens and underscores are kept. The name needs no
    // change, so the path comes back as it was although no such file exists.
    EXPECT_EQ(sanitize_subtitle_filename(t.ctx, dir.filePath("Ünïcode_ok-1.2.srt")),
              dir.filePath("Ünïcode_ok-1.2.srt"));

    write_file(dir.filePath("a b.srt"), "mine");
    write_file(dir.filePath("a_b.srt"), "already here");
    // The cleaned name is already taken, so the caller gets the old path back and can go on using
    // the file under it.
    EXPECT_EQ(sanitize_subtitle_filename(t.ctx, dir.filePath("a b.srt")), dir.filePath("a b.srt"));
    EXPECT_TRUE(t.view.debug().last().startsWith("⚠️ Failed to rename subtitle " + dir.filePath("a b.srt")));
    EXPECT_EQ(read_all(dir.filePath("a_b.srt")), "already here");
}

TEST(SubtitleFilter, EscapesBothParsingLevels)
{
    EXPECT_EQ(escape_filter_path("/videos/a.srt"), "/videos/a.srt");
    // The option parser removes one level of backslashes, so the colon gets one in front and each
    // backslash is doubled.
    EXPECT_EQ(escape_filter_path("C:\\Videos\\a.srt"), "C\\:\\\\Videos\\\\a.srt");
    // The path is later put between single quotes. The first parser keeps the backslash before the
    // quote that closes them, takes the escaped quote literally and opens quotes again, leaving
    // it\'s; the second parser turns that into it's.
    EXPECT_EQ(escape_filter_path("/v/it's.srt"), "/v/it\\'\\''s.srt");
}

TEST(SubtitleDiscovery, OwnFileFirstThenTheFolderInOrder)
{
    test::TestContext t;
    QTemporaryDir dir;
    for (const char* name : {"ep1.srt", "ep2.srt"})
        write_file(dir.filePath(name), kSrt);
    t.ctx.settings.subtitle_mode.set("embed");
    // No video file is created, since discovery finds the subtitles from the path alone.
    const SubtitlePlan ep2 = discover_subtitles(t.ctx, dir.filePath("ep2.mkv"));
    // The video's own file moves to the front and is not listed a second time in its folder
    // position.
    EXPECT_EQ(ep2.embed_list, (QStringList{dir.filePath("ep2.srt"), dir.filePath("ep1.srt")}));
    // The burn file is filled in embed mode too; the mode decides later whether it is used.
    EXPECT_EQ(ep2.burn_file, dir.filePath("ep2.srt"));

    // Burn mode without an own file takes the folder's first; a chosen file wins over both.
    t.ctx.settings.subtitle_mode.set("burn");
    EXPECT_EQ(discover_subtitles(t.ctx, dir.filePath("other.mkv")).burn_file, dir.filePath("ep1.srt"));
    write_file(dir.filePath("chosen/forced.srt"), kSrt);
    t.ctx.settings.manual_subtitle_file.set(dir.filePath("chosen/forced.srt"));
    const SubtitlePlan manual = discover_subtitles(t.ctx, dir.filePath("ep1.mkv"));
    EXPECT_EQ(manual.burn_file, dir.filePath("chosen/forced.srt"));
    EXPECT_EQ(manual.embed_list.first(), dir.filePath("chosen/forced.srt"));

    // A "subtitle" that cannot be read is left out.
    QDir().mkpath(dir.filePath("unreadable.srt.d"));
    // A folder takes the place of an unreadable file, because removing read permission would not
    // stop root.
    t.ctx.settings.manual_subtitle_file.set(dir.filePath("unreadable.srt.d"));
    const SubtitlePlan without = discover_subtitles(t.ctx, dir.filePath("ep1.mkv"));
    EXPECT_EQ(without.burn_file, dir.filePath("ep1.srt"));
    EXPECT_TRUE(t.view.debug().contains("⚠️ Skipping non-decodable subtitle: " + dir.filePath("unreadable.srt.d")));
}

// A chosen file that cannot be used counts as none: the video's own file comes
// next, not the first subtitle of the folder.
TEST(SubtitleDiscovery, AnUnusableManualFileFallsBackToTheMatchingFile)
{
    QTemporaryDir dir;
    for (const char* name : {"ep1.srt", "ep2.srt"})
        write_file(dir.filePath(name), kSrt);
    QDir().mkpath(dir.filePath("chosen/folder.srt"));
    const QString pipe = dir.filePath("chosen/pipe.srt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);  // reading it would wait forever
    const struct {
        const char* name;
        QString manual;
        // Tells whether a skip message is expected: something that exists but cannot be used is
        // reported, a path that does not exist is not.
        bool skip_line;
    } cases[] = {
        {"a folder", dir.filePath("chosen/folder.srt"), true},
        {"a named pipe", pipe, true},
        {"a missing file", dir.filePath("chosen/gone.srt"), false},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"burn", "embed"}) {
            SCOPED_TRACE(std::string(c.name) + " in mode " + mode);
            // A fresh context for each combination keeps debug lines of an earlier one from
            // satisfying the checks below.
            test::TestContext t;
            t.ctx.settings.subtitle_mode.set(mode);
            t.ctx.settings.manual_subtitle_file.set(c.manual);
            const SubtitlePlan plan = discover_subtitles(t.ctx, dir.filePath("ep2.mkv"));
            EXPECT_EQ(plan.burn_file, dir.filePath("ep2.srt"));
            EXPECT_EQ(plan.embed_list, (QStringList{dir.filePath("ep2.srt"), dir.filePath("ep1.srt")}));
            EXPECT_TRUE(t.view.debug().contains("🔥 Using matching .srt file: " + dir.filePath("ep2.srt")));
            // Comparing with the flag also fails when a missing file does produce the message.
            EXPECT_EQ(t.view.debug().contains("⚠️ Skipping non-decodable subtitle: " + c.manual), c.skip_line);
        }
    }
}

TEST(SubtitleDiscovery, SanitisingRenamesAndTheBurnFileFollows)
{
    test::TestContext t;
    QTemporaryDir dir;
    write_file(dir.filePath("My Movie (Final).srt"), kSrt);
    t.ctx.settings.subtitle_mode.set("burn");
    t.ctx.settings.sanitize_subtitles.set(true);
    const SubtitlePlan plan = discover_subtitles(t.ctx, dir.filePath("My Movie (Final).mkv"));
    // The plan must carry the new name, because the old path no longer exists after the rename and
    // ffmpeg would not find it.
    EXPECT_EQ(plan.burn_file, dir.filePath("My_Movie__Final_.srt"));
    EXPECT_EQ(plan.embed_list, QStringList{dir.filePath("My_Movie__Final_.srt")});
    const SubtitleArgs args = subtitle_arguments(t.ctx, plan);
    EXPECT_EQ(args.burn_filter, "subtitles='" + dir.filePath("My_Movie__Final_.srt") + "'");
    EXPECT_EQ(t.view.status().last(), "🔥 Burning subtitle: My_Movie__Final_.srt");
}

TEST(SubtitleArguments, EmbedMapsEveryUsableFileWithCodecLanguageAndTitle)
{
    test::TestContext t;
    QTemporaryDir dir;
    write_file(dir.filePath("show.de.srt"), kSrt);
    write_file(dir.filePath("empty.srt"), "");
    write_file(dir.filePath("english.srt"), kSrt);
    t.ctx.settings.subtitle_mode.set("embed");
    SubtitlePlan plan;
    // The plan is filled by hand to place an empty file between two usable ones.
    plan.embed_list = {dir.filePath("show.de.srt"), dir.filePath("empty.srt"), dir.filePath("english.srt")};
    SubtitleArgs args = subtitle_arguments(t.ctx, plan);
    // ffmpeg applies input options to the next -i only, so the character set is repeated before
    // each file.
    EXPECT_EQ(args.inputs, (QStringList{"-sub_charenc", "UTF-8", "-i", dir.filePath("show.de.srt"), "-sub_charenc",
                                        "UTF-8", "-i", dir.filePath("english.srt")}));
    // Input 0 is left for the video, so the subtitle files start at 1, while the output subtitle
    // streams count from 0. The empty file uses up neither number: english.srt is input 2 and
    // stream 1. The question mark lets ffmpeg carry on if an input has no such stream.
    EXPECT_EQ(args.stream_args, (QStringList{"-map", "1:s:0?", "-c:s:0", "mov_text", "-metadata:s:s:0", "language=deu",
                                             "-metadata:s:s:0", "title=show.de", "-map", "2:s:0?", "-c:s:1", "mov_text",
                                             "-metadata:s:s:1", "language=eng", "-metadata:s:s:1", "title=english"}));
    EXPECT_TRUE(
        t.view.debug().contains("⚠️ Skipping invalid or empty subtitle file: " + dir.filePath("empty.srt")));
    EXPECT_TRUE(t.view.debug().contains("📎 Embedded 3 external .srt file(s) as soft subtitles."));
    EXPECT_EQ(t.view.status(), (QStringList{"📎 Embedding subtitle: show.de.srt", "📎 Embedding subtitle: english.srt"}));

    t.ctx.settings.output_format.set("mkv");
    args = subtitle_arguments(t.ctx, plan);
    // Position 3 is the value after -c:s:0. MP4 needs mov_text, whereas Matroska can hold srt
    // directly.
    EXPECT_EQ(args.stream_args.at(3), "srt");

    t.ctx.settings.subtitle_mode.set("remove");
    args = subtitle_arguments(t.ctx, plan);
    // The same filled plan is passed again, so the mode alone turns the inputs off.
    EXPECT_TRUE(args.remove);
    EXPECT_TRUE(args.inputs.isEmpty());
    EXPECT_EQ(t.view.debug().last(), "ℹ️ No external subtitles embedded.");
}

TEST(SubtitleBurn, PathsWithSpecialCharactersReachTheFilterUnchanged)
{
    test::TestContext t;
    QTemporaryDir dir;
    // Colon, brackets, comma, semicolon, quote and backslash all have a meaning in a filter graph,
    // and a single one left unescaped would break the path.
    const QString folder = dir.filePath("odd: [a,b]; 50% it's \\ café");
    write_file(folder + "/sub 'x'.srt", kSrt);
    const QString burn = folder + "/sub 'x'.srt";
    // Render one frame with and without the burn-in and compare them.
    auto frame = [&](const QString& vf, const QString& out) {
        // The picture comes from ffmpeg's own colour source, so no clip is needed and the
        // background is plain black.
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=160x90:d=1"};
        if (!vf.isEmpty())
            args << "-vf" << vf;
        // Raw gray video has no header and one byte per pixel, so the files can be compared
        // directly and a frame has 160 × 90 = 14400 bytes.
        args << "-frames:v"
             << "1"
             << "-f"
             << "rawvideo"
             << "-pix_fmt"
             << "gray" << out;
        const ChildResult r = run_child(test::ffmpeg(), args);
        EXPECT_TRUE(r.ok()) << r.output.toStdString();
        return read_all(out);
    };
    const QByteArray plain = frame({}, dir.filePath("plain.raw"));
    const QByteArray burned = frame("subtitles='" + escape_filter_path(burn) + "'", dir.filePath("burned.raw"));
    // The sizes come first, since a failed render would also differ from the plain frame and pass
    // the last check.
    ASSERT_EQ(plain.size(), 160 * 90);
    ASSERT_EQ(burned.size(), plain.size());
    EXPECT_NE(burned, plain) << "the subtitle text did not appear";
}
