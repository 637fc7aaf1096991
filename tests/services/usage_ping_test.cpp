/*
 * Checks where the configuration folder lies, how the identifier in uuid.txt is made and kept, and
 * what a usage ping sends and when. The environment steers the code under test: FreshConfig points
 * HOME to a temporary folder, and the ping tests set the service address and the opt-out variable.
 * Where a ping is expected to arrive, the LoopbackServer's recorded requests are compared with the
 * identifier read back from disk.
 */
#include "services/usage_ping.h"
#include "support/loopback_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace korva;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

namespace {

// The marker keeps a missing file from passing as an empty one in a comparison.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// WriteOnly empties an existing file first but creates no folders, so the parent must exist; tests
// that write uuid.txt before any identifier was made call mkpath first.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
// Upper case digits, braces and missing hyphens do not match.
bool is_canonical_uuid4(const QString& text)
{
    static const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return form.match(text).hasMatch();
}

// A fresh home and configuration folder for one test.
struct FreshConfig {
    // Must stay the first member: home_env reads its path while being built, and the folder is
    // removed only after both variables have been dealt with.
    QTemporaryDir home;
    ScopedEnv home_env{"HOME", home.path().toUtf8()};
    // Keeps a value from the machine running the tests from taking the place of HOME/.config.
    ScopedEnv xdg_env{"XDG_CONFIG_HOME", QByteArray()};
    // Spelled out rather than asked of get_config_dir, so a wrong folder there cannot hide itself.
    // It fits the "Linux" rule the identifier tests use.
    QString folder() const { return home.filePath(".config/korva_encoder"); }
    QString uuid_file() const { return folder() + "/uuid.txt"; }
};

}  // namespace

// Windows falls back to the home folder when APPDATA is empty, Darwin ignores XDG_CONFIG_HOME, and
// FreeBSD follows the Linux rule.
TEST(ConfigDir, FollowsTheSystemAndItsEnvironmentVariables)
{
    QTemporaryDir home, elsewhere;
    ScopedEnv home_env("HOME", home.path().toUtf8());
    const QString other = elsewhere.path();
    const struct {
        QString os;
        const char* variable;
        QByteArray value;
        QString expected;
    } cases[] = {
        {"Windows", "APPDATA", other.toUtf8() + "/Roaming", other + "/Roaming/KORVA_Encoder"},
        {"Windows", "APPDATA", "", home.path() + "/KORVA_Encoder"},
        {"Darwin", "XDG_CONFIG_HOME", other.toUtf8(), home.path() + "/Library/Application Support/KORVA_Encoder"},
        {"Linux", "XDG_CONFIG_HOME", other.toUtf8() + "/xdg", other + "/xdg/korva_encoder"},
        {"Linux", "XDG_CONFIG_HOME", "", home.path() + "/.config/korva_encoder"},
        {"FreeBSD", "XDG_CONFIG_HOME", "", home.path() + "/.config/korva_encoder"},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.variable, c.value);
        const QString folder = get_config_dir(c.os);
        EXPECT_EQ(folder, c.expected) << c.os.toStdString() << " " << c.variable << "=" << c.value.toStdString();
        // The call also creates the folder with its missing parents: "Roaming" does not exist
        // before the first row.
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
    // An empty XDG_CONFIG_HOME counts as unset.
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(get_config_dir("Linux"), home.path() + "/.config/korva_encoder");
    // This value was set without a ScopedEnv and would otherwise stay for later code in the same
    // process.
    qunsetenv("XDG_CONFIG_HOME");
}

// No .config folder exists yet, so the first call has to create the folder as well as the file.
TEST(UsageIdentifier, IsCreatedOnceAndReused)
{
    FreshConfig config;
    const QString first = get_or_create_uuid("Linux");
    EXPECT_TRUE(is_canonical_uuid4(first)) << first.toStdString();
    EXPECT_EQ(read_file(config.uuid_file()), first.toUtf8());  // alone, no line break
    EXPECT_EQ(get_or_create_uuid("Linux"), first);

    // Surrounding white space in the file is not part of the identifier.
    write_file(config.uuid_file(), " " + first.toUtf8() + "\n");
    EXPECT_EQ(get_or_create_uuid("Linux"), first);
}

// Sixteen threads race for a file that does not exist. If each wrote its own identifier, a later
// write could replace one that another caller had already returned.
TEST(UsageIdentifier, ConcurrentFirstCallsAgreeOnOneIdentifier)
{
    FreshConfig config;
    constexpr int callers = 16;
    // Sized before the threads start, so each writes its own element without a lock and no element
    // moves. The results are read only after all threads have been joined.
    std::vector<QString> seen(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&seen, i] { seen[i] = get_or_create_uuid("Linux"); });
    for (std::thread& t : threads)
        t.join();
    for (const QString& id : seen)
        EXPECT_EQ(id, seen[0]);
    EXPECT_EQ(read_file(config.uuid_file()), seen[0].toUtf8());
}

// Each block has its own FreshConfig, so no file carries over. Blank text is accepted as it is,
// undecodable text is replaced, and without a folder nothing can be kept between calls.
TEST(UsageIdentifier, UnusualFilesAndFolders)
{
    {
        SCOPED_TRACE("a blank file gives an empty identifier and stays");
        FreshConfig config;
        QDir().mkpath(config.folder());
        write_file(config.uuid_file(), "   \n");
        EXPECT_EQ(get_or_create_uuid("Linux"), QString());
        EXPECT_EQ(read_file(config.uuid_file()), "   \n");
    }
    {
        SCOPED_TRACE("a file that is not UTF-8 is replaced");
        FreshConfig config;
        QDir().mkpath(config.folder());
        write_file(config.uuid_file(), "\xff\xfe\xfd");
        const QString id = get_or_create_uuid("Linux");
        EXPECT_TRUE(is_canonical_uuid4(id));
        EXPECT_EQ(read_file(config.uuid_file()), id.toUtf8());
    }
    {
        SCOPED_TRACE("a folder that cannot be created gives a new identifier every call");
        FreshConfig config;
        // A plain file named .config blocks the folder even for root, whom missing write
        // permission would not stop.
        write_file(config.home.filePath(".config"), "a file where the folder should be");
        const QString a = get_or_create_uuid("Linux");
        const QString b = get_or_create_uuid("Linux");
        EXPECT_TRUE(is_canonical_uuid4(a));
        EXPECT_TRUE(is_canonical_uuid4(b));
        EXPECT_NE(a, b);
    }
}

TEST(UsageRecord, ExactBytes)
{
    const struct {
        QString version;
        QByteArray expected_version;
    } cases[] = {
        {"1.1.6", "\"1.1.6\""},
        {"1.2-β", "\"1.2-\\u03b2\""},
        {"Grüße 😀", "\"Gr\\u00fc\\u00dfe \\ud83d\\ude00\""},
        {"a\"b\\c\n\t\x01\x7f", "\"a\\\"b\\\\c\\n\\t\\u0001\\u007f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usage_record("1f0e", "KORVA Video Encoder", c.version, "Linux"),
                  "{\"uuid\": \"1f0e\", \"app_name\": \"KORVA Video Encoder\", \"version\": " + c.expected_version +
                      ", \"platform\": \"Linux\"}");
    }
}

TEST(UsagePing, PostsTheRecordAsJson)
{
    FreshConfig config;
    ScopedEnv track("DO_NOT_TRACK", QByteArray());
    LoopbackServer server;
    server.route("/api/log_usage.php", Route(200, "logged"));
    ASSERT_TRUE(server.start());
    // The extra slash at the end must not double: the path expected below is still
    // "/api/log_usage.php".
    ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8() + "/");

    ping_usage("KORVA Video Encoder", "1.1.6-ü");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/log_usage.php");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The ping itself made the identifier, so it can only be read back afterwards.
    const QByteArray uuid = read_file(config.uuid_file());
    EXPECT_EQ(requests[0].body, "{\"uuid\": \"" + uuid +
                                    "\", \"app_name\": \"KORVA Video Encoder\", \"version\": \"1.1.6-\\u00fc\", "
                                    "\"platform\": \"" +
                                    platform_system_name().toUtf8() + "\"}");
}

// The offline call runs with the opt-out cleared and the opt-out call runs online, so each reason
// must be enough alone. The server would answer, so an empty request list is due to ping_usage.
TEST(UsagePing, SendsNothingOfflineOrWhenTheUserOptedOut)
{
    FreshConfig config;
    LoopbackServer server;
    server.route("/api/log_usage.php", Route(200, "logged"));
    ASSERT_TRUE(server.start());
    ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());
    {
        ScopedEnv track("DO_NOT_TRACK", QByteArray());
        ping_usage("KORVA Video Encoder", "1.1.6", /*offline=*/true);
    }
    {
        ScopedEnv track("DO_NOT_TRACK", "1");
        ping_usage("KORVA Video Encoder", "1.1.6");
    }
    EXPECT_TRUE(server.requests().empty());
    // Not even an identifier may be created when nothing is sent.
    EXPECT_FALSE(QFile::exists(config.uuid_file()));
}

// An answer that keeps arriving never trips a limit on idle time alone, so the ping has to bound
// its total time or the amount it reads. A refused connection and an invalid address must come
// back quietly too.
TEST(UsagePing, FailuresAreSilentAndBounded)
{
    FreshConfig config;
    ScopedEnv track("DO_NOT_TRACK", QByteArray());
    LoopbackServer server;
    server.route("/api/log_usage.php", Route::silent(30));
    server.route("/trickle/api/log_usage.php", Route(200, "ok").trickle(1.5, true).endless());
    server.route("/endless/api/log_usage.php", Route(200, "ok").endless());
    ASSERT_TRUE(server.start());
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());

    for (const QString& base : {server.base_url(), server.base_url() + "/trickle", server.base_url() + "/endless",
                                refused, QString("not a url")}) {
        ScopedEnv service("KORVA_SERVICE_URL", base.toUtf8());
        QElapsedTimer clock;
        clock.start();
        ping_usage("KORVA Video Encoder", "1.1.6");
        EXPECT_LT(clock.elapsed(), 10000) << base.toStdString();
    }
}

// Both pings may find no identifier file at the same moment; the records must still carry the same
// identifier.
TEST(UsagePing, BackgroundAndForegroundPingsOfAFirstStartShareTheIdentifier)
{
    FreshConfig config;
    ScopedEnv track("DO_NOT_TRACK", QByteArray());
    LoopbackServer server;
    server.route("/api/log_usage.php", Route(200, "logged"));
    ASSERT_TRUE(server.start());
    ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());

    start_background_usage_ping("KORVA Video Encoder", "1.1.6");
    ping_usage("KORVA Video Encoder", "Unknown");

    QElapsedTimer clock;
    clock.start();
    // ping_usage may return before the background request has arrived, so the count is polled for
    // up to 10 seconds.
    while (server.requests().size() < 2 && clock.elapsed() < 10000)
        QThread::msleep(20);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const QByteArray uuid = read_file(config.uuid_file());
    // A UUID has 32 digits and 4 hyphens; the check also rules out the 12 characters of the
    // "<unreadable>" marker.
    ASSERT_EQ(uuid.size(), 36);
    // The two requests can arrive in either order, so only the part they share is compared.
    for (const auto& r : requests)
        EXPECT_TRUE(r.body.startsWith("{\"uuid\": \"" + uuid + "\"")) << r.body.toStdString();
}
