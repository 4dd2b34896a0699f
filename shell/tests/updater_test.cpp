// The updater commands through the bridge, against a small HTTP server on 127.0.0.1, with
// packages signed by the minisign tool and the in-memory platform.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "commands.hpp"
#include "fake_platform.hpp"
#include "http_fetch.hpp"
#include "minisign_fixture.hpp"
#include "updater.hpp"

namespace {

using nlohmann::json;
using qingsun::testing::FakePlatform;
using qingsun::testing::MinisignTool;
using qingsun::testing::base64Of;

// Answers GET requests from a table of paths; anything else is a 404.
class TinyServer {
 public:
  // sin_port is left at 0 by value-initialization, so the kernel picks a free loopback port, which
  // getsockname reads back. The serving thread starts last, once port_ is known.
  TinyServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set first, and shutdown then wakes an accept blocked in serve, so the loop sees stop_
  // and ends before join. The Stall and Trickle loops also check stop_.
  ~TinyServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // After removal, requests for the path get a 404.
  void remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.erase(path);
  }
  // How the body is sent: all at once; half of it, then nothing more until the server stops; or
  // one byte every 20 ms until the client hangs up or the server stops.
  enum class Pace { Whole, Stall, Trickle };
  // A route can be replaced while the server runs. The change applies from the next accepted
  // connection.
  void set(const std::string& path, std::string body, bool withLength = true, Pace pace = Pace::Whole) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = {std::move(body), withLength, pace};
  }

 private:
  struct Route {
    std::string body;
    bool withLength;
    Pace pace;
  };
  // Answers false once the client is gone (no SIGPIPE: the test process goes on).
  static bool sendAll(int client, const char* data, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
      // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE. The loop also covers
      // partial sends, and zero or a negative result both count as gone.
      const ssize_t n = send(client, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }
  // Connections are handled one at a time on this thread, so a Stall or Trickle answer holds up
  // every later request until it ends.
  void serve() {
    while (!stop_) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // Reads until the blank line that ends the headers, or until the peer closes. The body of a
      // request is never read.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, std::size_t(n));
      }
      // The path is the second space-separated token of the request line. For "GET /slow
      // HTTP/1.1", sp1 = 3 and sp2 = 9, so substr(4, 5) gives "/slow". With no space at all, the
      // path is empty and matches no route, which gives a 404.
      const std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      std::optional<Route> route;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The route is copied out under the lock, so the body is sent without holding mutex_, and
        // set or remove can run in the meantime.
        if (routes_.count(path)) route = routes_[path];
      }
      std::string answer;
      if (!route) {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        // Connection: close, together with closing the socket afterwards, marks the end of the
        // body when Content-Length is left out.
        answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (route->withLength) answer += "Content-Length: " + std::to_string(route->body.size()) + "\r\n";
        answer += "\r\n";
        if (route->pace == Pace::Whole) answer += route->body;
        // Integer division: a 300000-byte body sends 150000 bytes here. Trickle adds nothing at
        // this point and sends its body below.
        if (route->pace == Pace::Stall) answer += route->body.substr(0, route->body.size() / 2);
      }
      bool open = sendAll(client, answer.data(), answer.size());
      if (route && route->pace == Pace::Trickle) {
        // One byte every 20 ms is about 50 bytes per second. The loop ends at the first failed
        // send, so a client that hangs up frees the server for the next request.
        for (std::size_t i = 0; open && i < route->body.size() && !stop_; ++i) {
          open = sendAll(client, route->body.data() + i, 1);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      while (open && route && route->pace == Pace::Stall && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      close(client);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while serve reads it on the other thread.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  // Guarded by mutex_, since tests change routes while serve looks them up.
  std::map<std::string, Route> routes_;
  std::thread thread_;
};

// Relative references resolve against the manifest's folder, and a path starting with / resolves
// against its host. Absolute http and https addresses pass through unchanged. file and ftp give
// nullopt.
TEST(UpdateAddresses, PackageAddressesResolveAgainstTheManifestAndStayOnHttp) {
  const std::string base = "https://updates.example.invalid/downloads/latest.json";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"qingsun-0.2.4", "https://updates.example.invalid/downloads/qingsun-0.2.4"},
      {"pkg/q", "https://updates.example.invalid/downloads/pkg/q"},
      {"/elsewhere/q", "https://updates.example.invalid/elsewhere/q"},
      {"https://cdn.example.invalid/q", "https://cdn.example.invalid/q"},
      {"http://127.0.0.1:9/q", "http://127.0.0.1:9/q"},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://example.invalid/q", std::nullopt},
  };
  for (const auto& [reference, expected] : cases) EXPECT_EQ(qingsun::resolveUrl(base, reference), expected) << reference;

  const auto built = qingsun::buildUpdaterSettings();
  // The built-in endpoint must be https and end in /downloads/latest.json.
  EXPECT_TRUE(built.endpoint.starts_with("https://") && built.endpoint.ends_with("/downloads/latest.json")) << built.endpoint;
}

// shell_ is declared after server_ and platform_, so it is destroyed first. Updater work therefore
// stops before the platform it posts to and the server it downloads from go away.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MinisignTool::available()) GTEST_SKIP() << "the minisign tool is not installed";
    key_ = base64Of(tool_.generateKey("release"));
    // A 300000-byte package filled with i * 131 + 7, signed with the trusted comment "qingsun
    // 0.2.4" that a 0.2.4 manifest needs.
    package_.resize(300000);
    for (std::size_t i = 0; i < package_.size(); ++i) package_[i] = char(i * 131 + 7);
    signature_ = tool_.sign("release", "pkg", package_, "qingsun 0.2.4");

    // The fixture uses the real package time limit. One test restarts with a shorter one.
    start(qingsun::kPackageTimeoutMs);
  }

  // A shell whose updater gives a package download `packageTimeoutMs` in all.
  void start(long packageTimeoutMs) {
    // The old shell is dropped before the new one is built, so only one shell uses platform_.
    // Clearing the windows means progress() sees only the new main window's scripts.
    shell_.reset();
    platform_.windows.clear();
    qingsun::UpdaterSettings settings;
    settings.endpoint = server_.url("/downloads/latest.json");
    settings.publicKey = key_;
    // The running version is 0.2.3, so a manifest for 0.2.4 counts as newer.
    settings.runningVersion = "0.2.3";
    settings.platform = "linux-x86_64";
    settings.packageTimeoutMs = packageTimeoutMs;
    qingsun::CommandTable table;
    qingsun::registerUpdaterCommands(table, settings);
    qingsun::registerCoreCommands(table);
    shell_ = std::make_unique<qingsun::Shell>(platform_, qingsun::buildContext(qingsun::embeddedAssets()), std::move(table));
    platform_.createWindow(shell_->context().mainWindow);
    // The main window subscribes to the progress event, so updater progress reaches it as
    // delivered scripts.
    call("main", "event.listen", {{"event", qingsun::kUpdaterProgressEvent}});
  }

  // The default url "pkg/qingsun-next" is relative, so it resolves against /downloads/latest.json
  // to /downloads/pkg/qingsun-next.
  std::string manifest(const std::string& version, const std::string& url = "pkg/qingsun-next") {
    return json{{"version", version},
                {"notes", "修复若干问题"},
                {"pub_date", "2026-12-13T08:00:00Z"},
                {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature_}}}}}}
        .dump();
  }

  // Sends one bridge call and runs the window thread's tasks until it is answered.
  json call(const std::string& sender, const std::string& command, json args = json::object()) {
    // The reply slot is shared, so the callback stays valid even if it runs after call has
    // returned.
    auto reply = std::make_shared<std::optional<json>>();
    shell_->dispatch(sender, "qingsun://app/index.html", json{{"command", command}, {"args", args}}.dump(),
                     [reply](std::string text) { *reply = json::parse(text); });
    // runPosted runs the tasks posted to the window thread until the predicate holds, and gives
    // false if it never does.
    EXPECT_TRUE(platform_.runPosted([&] { return reply->has_value(); })) << command << " was not answered";
    // If nothing came back, a failure reply stands in, so the caller's checks still run and
    // report.
    return reply->value_or(json{{"ok", false}, {"error", "no answer"}});
  }

  // Progress events delivered to the main window so far.
  std::vector<json> progress() {
    std::vector<json> out;
    for (const std::string& script : platform_.windows["main"].scripts) {
      const auto open = script.find("__deliver(");
      // Each script holds "__deliver(" plus the message plus ")". Starting 10 characters past open
      // skips "__deliver(", and taking size - open - 11 characters drops the final ")".
      json message = json::parse(script.substr(open + 10, script.size() - open - 11));
      if (message["event"] == qingsun::kUpdaterProgressEvent) out.push_back(message["payload"]);
    }
    return out;
  }

  MinisignTool tool_;
  TinyServer server_;
  FakePlatform platform_;
  std::unique_ptr<qingsun::Shell> shell_;
  std::string key_, package_, signature_;
};

TEST_F(Updater, ChecksOfferOnlyNewerVersions) {
  struct Case {
    std::string manifestVersion;
    bool offered;
  };
  // "0.2.4-beta.1" is offered, being above 0.2.3. "0.2.3-rc.1" is not, because it ranks below the
  // 0.2.3 release.
  for (const Case& c : std::vector<Case>{{"0.2.4", true}, {"0.10.0", true}, {"0.2.4-beta.1", true},
                                         {"0.2.3-rc.1", false}, {"0.2.2", false}, {"0.2.3", false}}) {
    SCOPED_TRACE(c.manifestVersion);
    server_.set("/downloads/latest.json", manifest(c.manifestVersion));
    const json r = call("main", "updater.check", {{"timeout", 20000}});
    ASSERT_TRUE(r["ok"]) << r.dump();
    if (c.offered) {
      EXPECT_EQ(r["value"], (json{{"version", c.manifestVersion},
                                  {"currentVersion", "0.2.3"},
                                  {"notes", "修复若干问题"},
                                  {"pubDate", "2026-12-13T08:00:00Z"}}));
    } else {
      EXPECT_TRUE(r["value"].is_null()) << r.dump();
    }
  }
  // The last check found nothing: there is nothing to install.
  const json r = call("main", "updater.download_and_install", {{"version", "0.2.4"}});
  EXPECT_NE(r.value("error", "").find("no update is pending"), std::string::npos) << r.dump();
}

TEST_F(Updater, CheckFailuresReadAsNoValidReleaseJson) {
  // A non-JSON page, a manifest with no entry for this platform and a missing manifest (404) all
  // fail with "valid release JSON" in the error. The 404 case also carries the status.
  server_.set("/downloads/latest.json", "<html>maintenance</html>");
  const json garbage = call("main", "updater.check");
  EXPECT_NE(garbage.value("error", "").find("valid release JSON"), std::string::npos) << garbage.dump();

  server_.set("/downloads/latest.json", R"({"version":"0.2.4","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
  const json foreign = call("main", "updater.check");
  EXPECT_NE(foreign.value("error", "").find("valid release JSON"), std::string::npos) << foreign.dump();
  EXPECT_NE(foreign.value("error", "").find("linux-x86_64"), std::string::npos) << foreign.dump();

  server_.remove("/downloads/latest.json");
  const json missing = call("main", "updater.check");
  EXPECT_NE(missing.value("error", "").find("valid release JSON"), std::string::npos) << missing.dump();
  EXPECT_NE(missing.value("error", "").find("404"), std::string::npos) << missing.dump();
}

TEST_F(Updater, DownloadsVerifiesInstallsAndRestarts) {
  // Without Content-Length, Started carries an empty data object instead of contentLength, and the
  // body ends when the server closes the connection.
  for (bool withLength : {true, false}) {
    SCOPED_TRACE(withLength ? "with a content length" : "without a content length");
    platform_.windows["main"].scripts.clear();
    platform_.installed.clear();
    server_.set("/downloads/latest.json", manifest("0.2.4"));
    server_.set("/downloads/pkg/qingsun-next", package_, withLength);  // relative to the manifest
    ASSERT_TRUE(call("main", "updater.check")["ok"]);
    const int relaunches = platform_.relaunches;
    const json r = call("main", "updater.download_and_install", {{"version", "0.2.4"}});
    EXPECT_TRUE(r["ok"]) << r.dump();
    ASSERT_EQ(platform_.installed.size(), 1u);
    EXPECT_TRUE(platform_.installed[0] == package_);
    EXPECT_EQ(platform_.relaunches, relaunches + 1);

    const auto events = progress();
    // At least Started, one Progress and Finished. Every event in between must be Progress, and
    // their chunkLength values must add up to the full 300000 bytes.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json{{"event", "Started"},
                                    {"data", withLength ? json{{"contentLength", package_.size()}} : json::object()}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::size_t total = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress");
      total += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, package_.size());
  }
}

TEST_F(Updater, RefusesAndInstallsNothingWhenThePackageOrTheRequestIsWrong) {
  std::string tampered = package_;
  // XOR with 0x20 flips one bit of the byte at index 100000 (300000 / 3).
  tampered[tampered.size() / 3] ^= 0x20;
  struct Case {
    const char* name;
    std::string manifestVersion, package, askedVersion;
    const char* errorPart;
  };
  // A changed byte and a relabelled version both fail the signature check. Asking for 0.2.9 while
  // 0.2.4 is pending is refused before any download.
  const std::vector<Case> cases = {
      {"one byte changed", "0.2.4", tampered, "0.2.4", "signature"},
      {"signed for 0.2.4, offered as 0.2.5", "0.2.5", package_, "0.2.5", "signature"},
      {"the page asks for another version", "0.2.4", package_, "0.2.9", "check for updates again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set("/downloads/latest.json", manifest(c.manifestVersion));
    server_.set("/downloads/pkg/qingsun-next", c.package);
    ASSERT_TRUE(call("main", "updater.check")["ok"]);
    const json r = call("main", "updater.download_and_install", {{"version", c.askedVersion}});
    EXPECT_FALSE(r["ok"]);
    EXPECT_NE(r.value("error", "").find(c.errorPart), std::string::npos) << r.dump();
    EXPECT_TRUE(platform_.installed.empty());
    // relaunches starts at 0 in a fresh fixture, and no case here installs.
    EXPECT_EQ(platform_.relaunches, 0);
  }

  // A package that cannot be fetched reads as a network failure.
  server_.set("/downloads/latest.json", manifest("0.2.4", "missing-package"));
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  const json gone = call("main", "updater.download_and_install", {{"version", "0.2.4"}});
  EXPECT_NE(gone.value("error", "").find("Failed to fetch"), std::string::npos) << gone.dump();

  // The system refusing the installation says so, and there is no restart.
  server_.set("/downloads/latest.json", manifest("0.2.4"));
  server_.set("/downloads/pkg/qingsun-next", package_);
  platform_.failInstall = "cannot install the update: permission denied writing in /opt/qingsun (Permission denied)";
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  const json denied = call("main", "updater.download_and_install", {{"version", "0.2.4"}});
  // The platform's install error is passed back word for word as the call's error.
  EXPECT_EQ(denied.value("error", ""), *platform_.failInstall);
  EXPECT_EQ(platform_.relaunches, 0);
  // The offer stays: trying again works once the system allows it.
  platform_.failInstall.reset();
  // No new check is needed: a failed installation leaves the pending offer in place.
  EXPECT_TRUE(call("main", "updater.download_and_install", {{"version", "0.2.4"}})["ok"]);
  EXPECT_EQ(platform_.installed.size(), 1u);
}

TEST_F(Updater, EndingTheApplicationCancelsARunningDownload) {
  server_.set("/downloads/latest.json", manifest("0.2.4"));
  // The server sends 150000 of the 300000 bytes, then holds the connection open.
  server_.set("/downloads/pkg/qingsun-next", package_, true, TinyServer::Pace::Stall);
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  // Dispatched directly, with the reply ignored, because call would wait for an answer that never
  // comes while the download is stalled.
  shell_->dispatch("main", "qingsun://app/index.html",
                   json{{"command", "updater.download_and_install"}, {"args", {{"version", "0.2.4"}}}}.dump(),
                   [](std::string) {});
  ASSERT_TRUE(platform_.runPosted([&] { return !progress().empty(); })) << "the download did not start";
  // The shell goes away mid-download: its worker is stopped and joined, nothing is installed.
  const auto started = std::chrono::steady_clock::now();
  shell_.reset();
  // Dropping the shell must finish within 5 s even though the server never sends more data. The
  // blocked download is cancelled rather than waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(platform_.installed.empty());
  EXPECT_EQ(platform_.relaunches, 0);
}

TEST_F(Updater, ProgressShowsWhatArrivedWhileTheDownloadWaits) {
  server_.set("/downloads/latest.json", manifest("0.2.4"));
  server_.set("/downloads/pkg/qingsun-next", package_, true, TinyServer::Pace::Stall);  // half, then nothing
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  shell_->dispatch("main", "qingsun://app/index.html",
                   json{{"command", "updater.download"}, {"args", {{"version", "0.2.4"}}}}.dump(), [](std::string) {});
  const auto received = [&] {
    std::size_t total = 0;
    for (const json& event : progress()) {
      if (event["event"] == "Progress") total += event["data"]["chunkLength"].get<std::size_t>();
    }
    return total;
  };
  // Progress must count the 150000 bytes that did arrive, even though the download has not
  // finished.
  EXPECT_TRUE(platform_.runPosted([&] { return received() == package_.size() / 2; })) << received();
  shell_.reset();  // ends the stalled download
}

TEST_F(Updater, DownloadThenInstallAsTwoSteps) {
  server_.set("/downloads/latest.json", manifest("0.2.4"));
  server_.set("/downloads/pkg/qingsun-next", package_);
  // Installing before any download fails and asks for the download first.
  EXPECT_NE(call("main", "updater.install").value("error", "").find("download it first"), std::string::npos);
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  ASSERT_TRUE(call("main", "updater.download", {{"version", "0.2.4"}})["ok"]);
  // download alone fetches and checks the package without installing it. install then uses the
  // stored package, and only then comes the restart.
  EXPECT_TRUE(platform_.installed.empty());
  ASSERT_TRUE(call("main", "updater.install", {{"version", "0.2.4"}})["ok"]);
  ASSERT_EQ(platform_.installed.size(), 1u);
  EXPECT_EQ(platform_.relaunches, 1);
}

TEST_F(Updater, APackageTricklingInIsGivenUpAtTheOverallLimit) {
  // At one byte per 20 ms, the 300000-byte package would take about 6000 s, so the 1500 ms overall
  // limit is what ends it.
  start(1500);  // the same rule as the real 30 minutes, on a scale a test can wait for
  server_.set("/downloads/latest.json", manifest("0.2.4"));
  server_.set("/downloads/pkg/qingsun-next", package_, true, TinyServer::Pace::Trickle);
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  const json r = call("main", "updater.download_and_install", {{"version", "0.2.4"}});
  EXPECT_FALSE(r["ok"]);
  // Worded for the interface's "cannot reach the update server" message.
  EXPECT_NE(r.value("error", "").find("Failed to fetch"), std::string::npos) << r.dump();
  EXPECT_NE(r.value("error", "").find("timed out"), std::string::npos) << r.dump();
  EXPECT_TRUE(platform_.installed.empty());
  EXPECT_EQ(platform_.relaunches, 0);
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "Started");
  // The download ended without Finished.
  EXPECT_NE(events.back()["event"], "Finished");
  // Nothing is left running: another check is answered.
  server_.set("/downloads/pkg/qingsun-next", package_);
  EXPECT_TRUE(call("main", "updater.download_and_install", {{"version", "0.2.4"}})["ok"]);
}

// The trickle gives about 50 bytes per second, below stallBytesPerSecond = 1024, so after
// stallTimeoutS = 1 the fetch fails as too slow. maxBytes = 200000 is above the 100000-byte body,
// so the size limit is not the cause.
TEST(HttpFetch, GivesUpOnALineThatStaysBelowTheStallRate) {
  TinyServer server;
  server.set("/slow", std::string(100000, 'x'), true, TinyServer::Pace::Trickle);
  qingsun::FetchOptions options;
  options.stallBytesPerSecond = 1024;
  options.stallTimeoutS = 1;
  options.maxBytes = 200000;
  const qingsun::FetchResult result = qingsun::httpGet(server.url("/slow"), options);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("too slow"), std::string::npos) << result.error;
}

TEST_F(Updater, AFailureAfterTheInstallationIsTheFailureOfTheCall) {
  server_.set("/downloads/latest.json", manifest("0.2.4"));
  server_.set("/downloads/pkg/qingsun-next", package_);
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
  // The restart fails with something that is no standard exception.
  platform_.onRelaunch = [] { throw 42; };
  const json r = call("main", "updater.download_and_install", {{"version", "0.2.4"}});
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "unknown error"}}));
  EXPECT_EQ(platform_.installed.size(), 1u);
  // The updater is free again.
  platform_.onRelaunch = nullptr;
  // The check being answered shows that the failure did not leave the updater busy.
  ASSERT_TRUE(call("main", "updater.check")["ok"]);
}

}  // namespace
