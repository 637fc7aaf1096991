/*
 * Cuts byte chunks into lines with LineSplitter and compares the result. split() collects what
 * feed() returns for each chunk and then what flush() still holds. One splitter serves all chunks
 * of a call, because a line, a CRLF pair or a UTF-8 character may begin in one chunk and end in
 * the next.
 */
#include "media/line_splitter.h"

#include <gtest/gtest.h>

using namespace korva;

namespace {

QStringList split(const QList<QByteArray>& chunks)
{
    LineSplitter splitter;
    QStringList lines;
    for (const QByteArray& chunk : chunks)
        lines += splitter.feed(chunk);
    lines += splitter.flush();
    return lines;
}

}  // namespace

TEST(LineSplitter, EndsLinesAtLfCrAndCrlf)
{
    EXPECT_EQ(split({"a\nb\rc\r\nd\n"}), (QStringList{"a", "b", "c", "d"}));
    // ffmpeg's progress lines end with a lone CR.
    EXPECT_EQ(split({"frame=1 time=00:00:01.00\rframe=2 time=00:00:02.00\r"}),
              (QStringList{"frame=1 time=00:00:01.00", "frame=2 time=00:00:02.00"}));
    EXPECT_EQ(split({"\n\n"}), (QStringList{"", ""}));
    EXPECT_EQ(split({"\r\r"}), (QStringList{"", ""}));
}

TEST(LineSplitter, CrAndLfInDifferentChunksAreOneLineEnd)
{
    EXPECT_EQ(split({"one\r", "\ntwo\n"}), (QStringList{"one", "two"}));
    EXPECT_EQ(split({"one\r", "two\n"}), (QStringList{"one", "two"}));
    // An empty chunk between CR and LF must not make the splitter forget the CR, or a blank line
    // would appear after "one".
    EXPECT_EQ(split({"one\r", "", "\ntwo"}), (QStringList{"one", "two"}));
    EXPECT_EQ(split({"o", "n", "e", "\r", "\n", "t"}), (QStringList{"one", "t"}));
}

TEST(LineSplitter, FlushesTheLastPartialLine)
{
    EXPECT_EQ(split({"no break at the end"}), QStringList{"no break at the end"});
    // With nothing pending, flush() adds no empty line.
    EXPECT_EQ(split({""}), QStringList{});
}

TEST(LineSplitter, ReplacesBadBytesAndKeepsSplitUtf8Whole)
{
    EXPECT_EQ(split({"bad \xff byte\n"}), QStringList{QStringLiteral("bad \uFFFD byte")});
    // "é" is C3 A9: split across two chunks it must still decode.
    EXPECT_EQ(split({"caf\xc3", "\xa9\n"}), QStringList{QStringLiteral("café")});
}
