// The engine installer and links it did not make: it never writes, moves or
// changes a file through one, and an install that meets one is refused whole.
#include "upscale/engine_install.h"
#include "upscale/install_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korva;
using test::Install;
using test::LoopbackServer;
using test::Route;
using test::sha256_of;
using test::text_member;

namespace {

// Uses lstat, so for a link it reports the link itself and not its target. The mask drops the file
// type and keeps the permission and special bits. If the call fails, the zeroed structure makes
// the result 0.
mode_t mode_of(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// The mode is set after writing, so the umask has no say in it. chmod follows links, so the path
// must not be one; the tests call this before they plant their links.
void write(const QString& path, const QByteArray& bytes, mode_t mode)
{
    test::write_file(path, bytes);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

}  // namespace

TEST(AddExecutePermission, WorksOnTheFileItselfNeverThroughALink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("engine");
    const QString outside = dir.filePath("outside");
    const QString link = dir.filePath("link");
    write(file, "engine", 0640);
    write(outside, "someone else's", 0600);
    ASSERT_TRUE(QFile::link(outside, link));

    QString why;
    EXPECT_EQ(add_execute_permission(file, &why), ModeChange::Done);
    // Execute is added for owner, group and others on top of what was there: 0640 | 0111 = 0751.
    EXPECT_EQ(mode_of(file), mode_t(0751));
    EXPECT_EQ(add_execute_permission(link, &why), ModeChange::Link);
    EXPECT_EQ(why, link + " is a link, which the installer does not follow; remove it and try again");
    // Following the link would have turned 0600 into 0711 here.
    EXPECT_EQ(mode_of(outside), mode_t(0600));
    EXPECT_EQ(add_execute_permission(dir.filePath("missing"), &why), ModeChange::Missing);
    EXPECT_EQ(why, "No such file or directory");
}

TEST(EngineLinks, PlantedLinksRefuseTheInstallAndNothingOutsideChanges)
{
    QTemporaryDir fixtures;
    const QString with_binary = fixtures.filePath("with.zip");
    const QString without_binary = fixtures.filePath("without.zip");
    ASSERT_TRUE(test::make_zip(with_binary, {text_member("realesrgan-ncnn-vulkan", "engine"),
                                             text_member("models/x.param", "weights")}));
    // This archive has no member that would land on a link at the executable's path, so its case
    // shows that the link is refused even when extraction would not touch it.
    ASSERT_TRUE(test::make_zip(without_binary, {text_member("models/x.param", "weights")}));
    LoopbackServer server;
    server.route("/with/korva_ai_engines/realesrgan-linux.zip", Route().from_file(with_binary));
    server.route("/without/korva_ai_engines/realesrgan-linux.zip", Route().from_file(without_binary));
    ASSERT_TRUE(server.start());

    const struct {
        const char* what;
        QString service;
        QString zip;
        QString link_at;  // below the engine folder; "" the engine folder itself
        bool outside_is_folder;
    } cases[] = {
        {"link at the executable, archive holds it", "/with", with_binary, "realesrgan-ncnn-vulkan", false},
        {"link at the executable, archive lacks it", "/without", without_binary, "realesrgan-ncnn-vulkan", false},
        {"link at a member's file", "/with", with_binary, "models/x.param", false},
        {"link at a member's folder", "/with", with_binary, "models", true},
        {"engine folder is a link", "/with", with_binary, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install install;
        const QString engine_dir = _ai_engine_dir(install.ctx, "RealESRGAN");
        // An empty link_at puts the link in place of the engine folder itself; "models" puts it at
        // the folder of that name inside.
        const QString link = c.link_at.isEmpty() ? engine_dir : engine_dir + "/" + c.link_at;
        // Only the parent is created, because QFile::link needs the link's own name to be free.
        QDir().mkpath(QFileInfo(link).path());
        const QString outside = install.dir.filePath(c.outside_is_folder ? "elsewhere" : "elsewhere.txt");
        if (c.outside_is_folder) {
            QDir().mkpath(outside);
            // The names match archive members, so writing through a linked folder would overwrite
            // one of these files: x.param through "models", the executable through the engine
            // folder.
            write(outside + "/x.param", "precious", 0600);
            write(outside + "/realesrgan-ncnn-vulkan", "precious", 0600);
        } else {
            write(outside, "precious", 0600);
        }
        ASSERT_TRUE(QFile::link(outside, link));
        // Taken once the link is in place and over the whole temporary folder, which holds both
        // the program folder and the outside target, so a leftover archive or a moved file would
        // show on either side.
        const QStringList before = test::tree_of(install.dir.path());

        // The pinned digest is the archive's true one, so the checksum cannot be the reason for
        // the refusal.
        EXPECT_FALSE(install.download(server.base_url() + c.service, sha256_of(c.zip)));

        const auto messages = install.view.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "AI Engine Download");
        EXPECT_EQ(messages[0].text, "Download failed: " + link +
                                        " is a link, which the installer does not follow; remove it and try again");
        EXPECT_EQ(install.view.status().last(),
                  "❌ AI engine download failed: " + link +
                      " is a link, which the installer does not follow; remove it and try again");
        // The same files as before, the links still in place, and what they point at untouched.
        EXPECT_EQ(test::tree_of(install.dir.path()), before);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        const QStringList targets = c.outside_is_folder
                                        ? QStringList{outside + "/x.param", outside + "/realesrgan-ncnn-vulkan"}
                                        : QStringList{outside};
        // Contents and mode are checked apart from the tree, since an overwrite or an added
        // execute bit could leave the list of files as it was.
        for (const QString& target : targets) {
            EXPECT_EQ(test::read_file(target), "precious") << target.toStdString();
            EXPECT_EQ(mode_of(target), mode_t(0600)) << target.toStdString();
        }
    }
}
