#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/x509v3.h>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "launcher/core/service_settings.h"
#include "launcher/core/web_client.h"
#include "tests/launcher/core/test_support.h"

TEST(Reply, FieldsFollowTheHashRule) {
    struct Case {
        const char* reply;
        int field;
        const char* text;
    } cases[] = {
        {"#success#1.0.0.1#0123abcd#http://h/p.pak#", 1, "success"},
        {"#success#1.0.0.1#0123abcd#http://h/p.pak#", 4, "http://h/p.pak"},
        {"junk before#success#2#", 1, "success"}, // text before the first '#' is ignored
        {"junk before#success#2#", 2, "2"},
        {"#success#http://h/guide", 2, ""}, // missing closing '#'
        {"#success#a#", 3, ""},             // beyond the last field
        {"#success##x#", 2, ""},            // empty field
        {"#success#新闻页面#", 2, "新闻页面"},
        {"", 1, ""},
        {"#success#a#", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyField(c.reply, c.field), c.text) << c.reply << " / " << c.field;
}

TEST(Reply, StatusAndNumbers) {
    struct Case {
        const char* reply;
        bool ok;
    } cases[] = {
        {"#success#", true},  {"x#success#a#", true},
        {"#Success#", false}, {"#fail#", false},
        {"", false},          {"success", false},
        {"#success", false},  {"<html><body>500 Internal Server Error</body></html>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplySucceeded(c.reply), c.ok) << c.reply;
    const std::string pop = "#success#http://p/#5x#abc##170#";
    EXPECT_EQ(ReplyNumber(pop, 3), 5);
    EXPECT_EQ(ReplyNumber(pop, 4), 0);
    EXPECT_EQ(ReplyNumber(pop, 5), 0);
    EXPECT_EQ(ReplyNumber(pop, 6), 170);
    EXPECT_EQ(ReplyNumber(pop, 9), 0);
}

TEST(Requests, QueriesAndEndpoint) {
    ServiceSettings s;
    EXPECT_EQ(ApiEndpoint(s), "");
    EXPECT_EQ(ApiRequest(ApiEndpoint(s), kQueryGetVersion), "");
    s.serviceHost = "https://svc.example:8443/launcher/";
    EXPECT_EQ(ApiEndpoint(s), "https://svc.example:8443/launcher/api.php");
    EXPECT_EQ(ApiRequest(ApiEndpoint(s), kQueryGetVersion),
              "https://svc.example:8443/launcher/api.php?op=get_manager_setting&act=getversion");
    EXPECT_EQ(GongLueQuery(37), "op=get_manager_setting&act=getGongLue&ID=37");
    EXPECT_EQ(PopQuery("news"), "op=get_manager_setting&act=getPop&type=news");
    EXPECT_EQ(PopQuery("ad"), "op=get_manager_setting&act=getPop&type=ad");
    EXPECT_EQ(kQueryGetNews, "op=get_manager_setting&act=getNews");
}

TEST(Requests, ServiceSettingsComeFromTheUserThenTheSystemFile) {
    TempEnv env;
    EXPECT_EQ(LoadServiceSettings().serviceHost, "");
    WriteAll(env.root / "etc" / "QV_Tavolan" / "service.conf", "[Service]\nServiceHost=https://system\n");
    EXPECT_EQ(LoadServiceSettings().serviceHost, "https://system");
    WriteAll(env.ConfigHome() / "QV_Tavolan" / "service.conf",
             "[Service]\nServiceHost=http://127.0.0.1:1\nGameSite=http://g\nProbeUrl=http://p\n");
    ServiceSettings s = LoadServiceSettings();
    EXPECT_EQ(s.serviceHost, "http://127.0.0.1:1");
    EXPECT_EQ(s.gameSite, "http://g");
    EXPECT_EQ(s.probeUrl, "http://p");
}

TEST(SplitUrl, PartsOfHttpAndHttpsAddresses) {
    UrlParts p = SplitUrl("https://host.example/dir/a%20b.php?x=%2F&y=1#frag");
    EXPECT_EQ(p.scheme, kSchemeHttps);
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.port, 443);
    EXPECT_EQ(p.path, "/dir/a%20b.php"); // escapes are kept as written
    EXPECT_EQ(p.extra, "?x=%2F&y=1#frag");
    p = SplitUrl("http://127.0.0.1:8080/api.php");
    EXPECT_EQ(p.scheme, kSchemeHttp);
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.extra, "");
    for (const char* bad : {"", "not a url", "file:///etc/passwd", "ftp://h/x"}) {
        testing::internal::CaptureStdout();
        p = SplitUrl(bad);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:InternetCrackUrl failed!\n") << bad;
        EXPECT_EQ(p.scheme, kSchemeUnknown);
        EXPECT_EQ(p.host, "");
        EXPECT_EQ(p.port, 0);
    }
}

// Each test starts its own service with its routes, declared after whatever the handlers use: a route
// added once the server listens could be missed by a server thread already running.
class WebClientTest : public ::testing::Test {
protected:
    TempEnv env;
};

TEST_F(WebClientTest, SendsTheRequestLineHeadersAndUserAgent) {
    FakeService service([](httplib::Server& server) {
        server.Get("/api.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#success#http://guide/#", "text/plain");
        });
    });
    std::string reply = "kept ";
    ASSERT_TRUE(
        HttpGetString(service.Url("/api.php?op=get_manager_setting&act=getGongLue&ID=37&x=%2F%20"), reply));
    EXPECT_EQ(reply, "kept #success#http://guide/#");
    auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api.php?op=get_manager_setting&act=getGongLue&ID=37&x=%2F%20");
    auto header = [&](const char* name) {
        auto it = requests[0].headers.find(name);
        return it == requests[0].headers.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "HttpPost");
    EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header("Accept"), "*/*");
}

TEST_F(WebClientTest, BodiesAreReturnedWhateverTheStatus) {
    FakeService service([](httplib::Server& server) {
        server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("<html><body>Internal error</body></html>", "text/html");
        });
        server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    });
    std::string reply;
    ASSERT_TRUE(HttpGetString(service.Url("/error"), reply));
    EXPECT_EQ(reply, "<html><body>Internal error</body></html>");
    EXPECT_FALSE(ReplySucceeded(reply));
    reply.clear();
    ASSERT_TRUE(HttpGetString(service.Url("/empty"), reply));
    EXPECT_EQ(reply, "");
}

TEST_F(WebClientTest, CharacterSplitAcrossChunksDecodesWhole) {
    const std::string body = "#success#" + std::string(1023, 'a') + "游戏资讯#";
    FakeService service([&](httplib::Server& server) {
        server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [body](size_t, httplib::DataSink& sink) {
                // Cut inside the first Chinese character.
                const size_t cut = body.find("游") + 1;
                sink.write(body.data(), cut);
                sink.write(body.data() + cut, body.size() - cut);
                sink.done();
                return true;
            });
        });
    });
    std::string reply;
    ASSERT_TRUE(HttpGetString(service.Url("/chunked"), reply));
    EXPECT_EQ(reply, body);
    EXPECT_EQ(ReplyField(reply, 2), std::string(1023, 'a') + "游戏资讯");
}

TEST_F(WebClientTest, FollowsRedirectsButNotToOtherSchemes) {
    FakeService service([](httplib::Server& server) {
        server.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
        server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#success#moved#", "text/plain");
        });
        server.Get("/tofile", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        server.Get("/loop",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    });
    std::string reply;
    ASSERT_TRUE(HttpGetString(service.Url("/old"), reply));
    EXPECT_EQ(reply, "#success#moved#");
    reply.clear();
    EXPECT_FALSE(HttpGetString(service.Url("/tofile"), reply));
    EXPECT_FALSE(HttpGetString(service.Url("/loop"), reply));
    EXPECT_EQ(reply, "");
}

TEST_F(WebClientTest, OversizeBodiesFailAndLeaveNothing) {
    const std::string big(5000, 'x');
    FakeService service([&big](httplib::Server& server) {
        server.Get("/big", [&big](const httplib::Request&, httplib::Response& res) {
            res.set_content(big, "text/plain");
        });
        server.Get("/bigchunked", [&big](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&big](size_t, httplib::DataSink& sink) {
                sink.write(big.data(), big.size()); // no length announced
                sink.done();
                return true;
            });
        });
    });
    HttpLimits limits = ApiLimits();
    limits.maxBytes = 1000;
    for (const char* path : {"/big", "/bigchunked"}) {
        std::string reply;
        EXPECT_FALSE(HttpGetString(service.Url(path), reply, limits)) << path;
        EXPECT_EQ(reply, "");
        const fs::path file = env.root / "out.bin";
        WriteAll(file, "old");
        EXPECT_FALSE(DownloadToFile(service.Url(path), file, limits)) << path;
        EXPECT_EQ(ReadAll(file), "old");
        EXPECT_FALSE(fs::exists(env.root / "out.bin.part"));
    }
    EXPECT_EQ(ApiLimits().maxBytes, 64u * 1024);
}

TEST_F(WebClientTest, StalledServerTimesOut) {
    // Shared with the handler, which may still be waking up after the test body has returned.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    FakeService service([gate](httplib::Server& server) {
        server.Get("/stall", [gate](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(gate->m);
            gate->cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate->released; });
            res.set_content("#success#late#", "text/plain");
        });
    });
    HttpLimits limits = ApiLimits();
    limits.totalTimeoutMs = 500;
    std::string reply;
    EXPECT_FALSE(HttpGetString(service.Url("/stall"), reply, limits));
    EXPECT_EQ(reply, "");
    {
        std::lock_guard lock(gate->m);
        gate->released = true;
    }
    gate->cv.notify_all();
}

TEST_F(WebClientTest, NothingListeningFailsAndBadAddressesAreNotRequested) {
    int closedPort;
    {
        FakeService other;
        closedPort = other.port;
    }
    std::string reply;
    EXPECT_FALSE(HttpGetString("http://127.0.0.1:" + std::to_string(closedPort) + "/api.php", reply));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(HttpGetString("file:///etc/hostname", reply));
    EXPECT_FALSE(HttpGetString("", reply));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, "");
}

TEST_F(WebClientTest, DownloadReplacesTheFileOnlyAfterACompleteGoodTransfer) {
    FakeService service([](httplib::Server& server) {
        server.Get("/pkg", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("package bytes " + req.get_param_value("v"), "application/octet-stream");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not found", "text/html");
        });
    });
    const fs::path file = env.root / "QV_Tavolan.pak";
    ASSERT_TRUE(DownloadToFile(service.Url("/pkg?v=2"), file));
    EXPECT_EQ(ReadAll(file), "package bytes 2");
    EXPECT_EQ(service.Requests().back().target, "/pkg?v=2");
    EXPECT_FALSE(DownloadToFile(service.Url("/missing"), file));
    EXPECT_EQ(ReadAll(file), "package bytes 2");
    EXPECT_FALSE(fs::exists(env.root / "QV_Tavolan.pak.part"));
    EXPECT_FALSE(DownloadToFile(service.Url("/pkg"), env.root / "no" / "such" / "folder.pak"));
}

namespace {

// A certificate for 127.0.0.1 that nobody vouches for.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SelfSigned() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

} // namespace

TEST(WebClientTls, UnverifiableCertificateIsRefused) {
    TempEnv env;
    SelfSigned identity;
    httplib::SSLServer server(identity.cert, identity.key);
    ASSERT_TRUE(server.is_valid());
    server.Get("/api.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#success#secret#", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string reply;
    EXPECT_FALSE(HttpGetString("https://127.0.0.1:" + std::to_string(port) + "/api.php", reply));
    EXPECT_EQ(reply, "");
    const fs::path file = env.root / "pkg";
    EXPECT_FALSE(DownloadToFile("https://127.0.0.1:" + std::to_string(port) + "/api.php", file));
    EXPECT_FALSE(fs::exists(file));
    server.stop();
    thread.join();
}

TEST_F(WebClientTest, ProbePassesForAnyPageThatAnswersWhateverItsSize) {
    const std::string big(1024 * 1024, 'x');
    FakeService service([&big](httplib::Server& server) {
        server.Get("/home", [&big](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>" + big + "</body></html>", "text/html");
        });
        server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        server.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
    });
    // A real home page is far larger than a service reply may be.
    std::string reply;
    EXPECT_FALSE(HttpGetString(service.Url("/home"), reply));
    for (const char* path : {"/home", "/empty", "/gone"})
        EXPECT_TRUE(ProbeAddress(service.Url(path))) << path;

    int closedPort;
    {
        FakeService other;
        closedPort = other.port;
    }
    EXPECT_FALSE(ProbeAddress("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ProbeAddress(""));
    testing::internal::GetCapturedStdout();
}

namespace {

// A port whose connections are taken by the kernel and never answered.
struct SilentPort {
    int fd = -1;
    int port = 0;
    SilentPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/api.php"; }
};

} // namespace

TEST(WebClientShutdown, CancelledRequestsEndPromptlyAndLaterOnesFailAtOnce) {
    // Cancelling is for good, so it runs in a process of its own.
    SilentPort silent;
    EXPECT_EXIT(
        {
            std::string reply;
            std::thread stalled([&] { HttpGetString(silent.Url(), reply); });
            while (WaitForRequestsToEnd(std::chrono::milliseconds(0)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            CancelAllRequests();
            // Bounded well below the 30 s the stall would otherwise last.
            const bool ended = WaitForRequestsToEnd(std::chrono::seconds(5));
            stalled.join();
            std::string later;
            const bool refused = !HttpGetString(silent.Url(), later) && !ProbeAddress(silent.Url());
            std::_Exit(ended && refused && reply.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Requests the launcher calls off as it quits have not failed: nothing is
// said of them, whether they were in flight or asked for after. (Their own
// process: cancelling is for good.)
TEST(WebClientShutdown, CalledOffRequestsSayNothing) {
    SilentPort silent;
    char folder[] = "/tmp/web_client_test_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const fs::path file = fs::path(folder) / "QV_Tavolan.pak";
    const fs::path log = fs::path(folder) / "stderr";
    auto quit = [&] {
        // The death test holds the capture of stderr: this one goes to a file.
        const int saved = ::dup(2);
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved < 0 || logFd < 0 || ::dup2(logFd, 2) < 0) std::_Exit(2);
        const std::vector<std::function<void()>> kinds = {
            [&] {
                std::string reply;
                HttpGetString(silent.Url(), reply);
            },
            [&] { ProbeAddress(silent.Url()); },
            [&] { DownloadToFile(silent.Url(), file); },
        };
        std::vector<std::thread> stalled;
        for (const auto& kind : kinds)
            stalled.emplace_back(kind);
        while (WaitForRequestsToEnd(std::chrono::milliseconds(0)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CancelAllRequests();
        for (std::thread& t : stalled)
            t.join();
        for (const auto& kind : kinds)
            kind();
        std::fflush(stderr);
        ::dup2(saved, 2);
        const std::string said = ReadAll(log);
        std::fputs(said.c_str(), stderr);
        std::_Exit(said.empty() ? 0 : 1);
    };
    EXPECT_EXIT(quit(), testing::ExitedWithCode(0), "");
    fs::remove_all(folder);
}

// A request that fails says on standard error which one it was, without the
// user name and password its address may carry.
TEST_F(WebClientTest, AFailedRequestNamesItsAddress) {
    FakeService service([](httplib::Server& server) {
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not found", "text/html");
        });
    });
    int refusing = ::socket(AF_INET, SOCK_STREAM, 0); // bound, never listening: connections are refused
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(refusing, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    const std::string withLogin = "http://someone:secret@127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    const fs::path file = env.root / "QV_Tavolan.pak";
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string named;
    } cases[] = {
        {"question",
         [&] {
             std::string reply;
             HttpGetString(closed + "/api.php?op=get_manager_setting&act=getversion", reply);
         },
         closed + "/api.php?op=get_manager_setting&act=getversion"},
        {"question with a login",
         [&] {
             std::string reply;
             HttpGetString(withLogin + "/api.php", reply);
         },
         closed + "/api.php"},
        {"probe", [&] { ProbeAddress(closed + "/probe"); }, closed + "/probe"},
        {"download refused", [&] { DownloadToFile(closed + "/QV_Tavolan.pak", file); },
         closed + "/QV_Tavolan.pak"},
        {"download not found", [&] { DownloadToFile(service.Url("/missing"), file); },
         service.Url("/missing")},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.run();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.named + " failed: "), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(said.find("secret"), std::string::npos) << c.what << ": " << said;
    }
    ::close(refusing);
}

// A pipe nobody reads where the download is written is refused at once,
// without touching what is already there.
TEST_F(WebClientTest, ADownloadIntoAPipeIsRefused) {
    FakeService service([](httplib::Server& server) {
        server.Get("/pkg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("package bytes", "application/octet-stream");
        });
    });
    const fs::path file = env.root / "QV_Tavolan.pak";
    WriteAll(file, "old");
    ASSERT_EQ(::mkfifo((env.root / "QV_Tavolan.pak.part").c_str(), 0600), 0);
    const std::optional<std::string> result = ResultInChild(
        [&] { return std::string(DownloadToFile(service.Url("/pkg"), file) ? "done" : "refused"); });
    ASSERT_TRUE(result.has_value()) << "the download blocked";
    EXPECT_EQ(*result, "refused");
    EXPECT_EQ(ReadAll(file), "old");
}
