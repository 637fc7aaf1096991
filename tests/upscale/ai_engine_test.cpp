/*
 * Checks how the engine's location is derived from the system name and the launch path, and how
 * the installed state is then read from the disk. The path tests work on names alone and need no
 * such folders to exist. The other tests build files in a temporary folder at the derived paths
 * and change their kind or permissions between calls, so they also show that the answer is not
 * remembered from an earlier call.
 */
#include "core/app_context.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "upscale/ai_engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Creates missing parent folders and sets the permissions explicitly after writing, so the umask
// does not affect them. A failed ASSERT returns from this helper only; the calling test carries
// on.
void write_file(const QString& path, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(permissions));
}

constexpr auto READ_WRITE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto EXECUTABLE = READ_WRITE | QFileDevice::ExeOwner;

}  // namespace

TEST(AiEnginePaths, FollowTheSystemAndTheLaunchPath)
{
    // A system that is neither Windows nor Darwin is treated as Linux, as the FreeBSD row shows.
    // The engine root is placed beside the launched program.
    const struct {
        QString os;
        QString platform;
        QString binary;
    } cases[] = {
        {"Windows", "Windows", "/opt/korva/ai_engines/RealESRGAN/windows/realesrgan-ncnn-vulkan.exe"},
        {"Darwin", "Darwin", "/opt/korva/ai_engines/RealESRGAN/darwin/realesrgan-ncnn-vulkan"},
        {"Linux", "Linux", "/opt/korva/ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan"},
        {"FreeBSD", "Linux", "/opt/korva/ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan"},
    };
    for (const auto& c : cases) {
        AppContext ctx(c.os);
        ctx.tools.launch_path = "/opt/korva/korva-encoder";
        EXPECT_EQ(_ai_engine_platform_name(c.os), c.platform);
        EXPECT_EQ(_ai_engine_root_dir(ctx), "/opt/korva/ai_engines");
        // value_or turns a missing path into a readable mismatch instead of reading an empty
        // optional.
        EXPECT_EQ(_ai_engine_binary_path(ctx, "RealESRGAN").value_or("<none>"), c.binary);
        EXPECT_FALSE(_ai_engine_binary_path(ctx, "OtherEngine").has_value());
    }
    AppContext ctx("Linux");
    ctx.tools.launch_path = "/opt/korva/korva-encoder";
    EXPECT_EQ(_ai_engine_dir(ctx, "RealESRGAN"), "/opt/korva/ai_engines/RealESRGAN/linux");
}

TEST(AiEnginePaths, BaseAddressIgnoresATrailingSlash)
{
    for (const QByteArray base : {"https://example.test/", "https://example.test"}) {
        test::ScopedEnv env("KORVA_SERVICE_URL", base);
        EXPECT_EQ(ai_engine_base_url(), "https://example.test/korva_ai_engines");
    }
}

TEST(AiEngineInstalled, AnswersFromTheDisk)
{
    QTemporaryDir dir;
    const QString linux_binary = dir.filePath("ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan");
    const QString windows_binary = dir.filePath("ai_engines/RealESRGAN/windows/realesrgan-ncnn-vulkan.exe");
    // Both contexts get the same launch path, so they share one engine root and differ only in the
    // platform folder and executable name.
    AppContext linux_ctx("Linux"), windows_ctx("Windows");
    for (AppContext* ctx : {&linux_ctx, &windows_ctx})
        ctx->tools.launch_path = dir.filePath("korva-encoder");

    EXPECT_FALSE(ai_engine_installed(linux_ctx, "RealESRGAN"));
    EXPECT_FALSE(ai_engine_installed(windows_ctx, "RealESRGAN"));

    // The same permissions give two answers: the Linux context also asks for the execute bit, the
    // Windows one does not.
    write_file(linux_binary, READ_WRITE);
    write_file(windows_binary, READ_WRITE);
    EXPECT_FALSE(ai_engine_installed(linux_ctx, "RealESRGAN"));   // not executable
    EXPECT_TRUE(ai_engine_installed(windows_ctx, "RealESRGAN"));  // any regular file counts

    QFile(linux_binary).setPermissions(EXECUTABLE);
    EXPECT_TRUE(ai_engine_installed(linux_ctx, "RealESRGAN"));
    EXPECT_FALSE(ai_engine_installed(linux_ctx, "OtherEngine"));

    // A folder where the executable belongs is no engine.
    QFile::remove(linux_binary);
    // Folders normally carry execute bits, so a check of permissions alone would accept this one;
    // the path must also be a regular file.
    QDir().mkpath(linux_binary);
    EXPECT_FALSE(ai_engine_installed(linux_ctx, "RealESRGAN"));
}

TEST(EnsureAiEngine, WarnsOnceWhenMissingAndIsSilentWhenInstalled)
{
    QTemporaryDir dir;
    AppContext ctx("Linux");
    test::RecordingView view;
    ctx.attach_view(&view);
    ctx.tools.launch_path = dir.filePath("korva-encoder");

    EXPECT_FALSE(ensure_ai_engine(ctx, "RealESRGAN"));
    auto messages = view.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(messages[0].title, "AI Engine");
    EXPECT_EQ(messages[0].text, "AI upscaling is enabled, but the engine is not installed.\n\n"
                                "Please open the Upscaling tab and click 'Download / Update AI Engine…' first.");

    write_file(*_ai_engine_binary_path(ctx, "RealESRGAN"), EXECUTABLE);
    EXPECT_TRUE(ensure_ai_engine(ctx, "RealESRGAN"));
    // The count is still one, so the successful call added no message.
    EXPECT_EQ(view.messages().size(), 1u);
    // The view is declared after the context and destroyed before it, so it is detached first to
    // keep the context from holding a dangling pointer.
    ctx.attach_view(nullptr);
}
