// The NATS bus against a nats-server of the test's own: subjects and
// wildcards, no echo, the bounded queue, a server lost and back, and TLS
// with a password.
#include "server/nats_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "server/config_check.h"
#include "server/lobby_config.h"
#include "tests/server/nats_server.h"
#include "tests/server/test_pki.h"

using namespace vorlane::server;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A bus with its own count of wake-ups and what it took so far.
struct Peer {
    explicit Peer(NatsSettings settings) : bus(std::move(settings)) {
        bus.set_wake([this] { wakes.fetch_add(1); });
    }
    void Send(const std::string& subject, const std::string& text) {
        bus.Publish(subject, Bytes(text));
    }
    // Waits until `count` messages in all were taken.
    bool Receive(size_t count) {
        return WaitFor([&] {
            bus.Take(got, 100);
            return got.size() >= count;
        });
    }
    // What arrives within a short while (for messages that must not).
    size_t Settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bus.Take(got, 100);
        return got.size();
    }
    NatsBus bus;
    std::atomic<int> wakes{0};
    std::vector<BusMessage> got;
};

NatsSettings Plain(const NatsServer& server, size_t queue_max = 1000) {
    NatsSettings settings;
    settings.url = server.Url();
    settings.queue_max = queue_max;
    return settings;
}

class NatsBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string skip;
        if (!NatsServer::Installed(&skip))
            GTEST_SKIP() << skip;
    }
};

}  // namespace

TEST_F(NatsBusTest, WildcardsNoEchoAndTheBoundedQueue) {
    NatsServer server;
    ASSERT_TRUE(server.Start());
    Peer a(Plain(server)), b(Plain(server, 3));
    a.bus.Subscribe("lobby.>");
    b.bus.Subscribe("lobby.*.chat");
    std::string error;
    ASSERT_TRUE(a.bus.Open(&error)) << error;
    ASSERT_TRUE(b.bus.Open(&error)) << error;
    ASSERT_TRUE(WaitFor([&] { return a.bus.connected() && b.bus.connected(); }));

    a.Send("lobby.1.chat", "hello");  // b, not a itself
    ASSERT_TRUE(b.Receive(1));
    EXPECT_EQ(b.got[0].subject, "lobby.1.chat");
    EXPECT_EQ(b.got[0].data, Bytes("hello"));
    EXPECT_GT(b.wakes.load(), 0);

    b.Send("lobby.2.chat.extra", "deep");  // `>` takes several tokens
    b.Send("other.2.chat", "elsewhere");
    ASSERT_TRUE(a.Receive(1));
    EXPECT_EQ(a.got[0].subject, "lobby.2.chat.extra");
    a.Send("lobby.2.chat.extra", "too deep for *");
    EXPECT_EQ(a.Settle(), 1u);
    EXPECT_EQ(b.Settle(), 1u);

    // b keeps three waiting messages; the rest is dropped and counted.
    for (int i = 0; i < 8; ++i) a.Send("lobby.3.chat", std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return b.bus.dropped() == 5; }));
    b.got.clear();
    EXPECT_EQ(b.bus.Take(b.got, 100), 3u);
    EXPECT_EQ(b.got.back().data, Bytes("2"));  // oldest first
}

TEST_F(NatsBusTest, ALostServerIsFoundAgainAndNothingWaitsMeanwhile) {
    NatsServer server;
    // The bus is configured before its server is up, as after a reboot.
    Peer a(Plain(server)), b(Plain(server));
    b.bus.Subscribe("lobby.>");
    std::string error;
    ASSERT_TRUE(a.bus.Open(&error)) << error;
    ASSERT_TRUE(b.bus.Open(&error)) << error;
    EXPECT_FALSE(a.bus.connected());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] { return a.bus.connected() && b.bus.connected(); }));
    a.Send("lobby.x", "first");
    ASSERT_TRUE(b.Receive(1));

    const int wakes = b.wakes.load();
    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return !a.bus.connected() && !b.bus.connected(); }));
    EXPECT_TRUE(WaitFor([&] { return b.wakes.load() > wakes; }));
    a.Send("lobby.x", "while lost");

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] { return a.bus.connected() && b.bus.connected(); }, 10000));
    // Connected again does not yet mean that the server has b's subscription
    // back: a says "back" until b hears it.
    ASSERT_TRUE(WaitFor([&] {
        a.Send("lobby.x", "back");
        b.bus.Take(b.got, 100);
        return b.got.size() >= 2;
    }));
    b.Settle();
    // The line said while the bus was lost never arrives; only "back" does.
    for (size_t i = 1; i < b.got.size(); ++i) EXPECT_EQ(b.got[i].data, Bytes("back"));
}

TEST_F(NatsBusTest, TlsWithAPasswordAndTheRightCaOnly) {
#if defined(__SANITIZE_THREAD__)
    // cnats reads and writes one TLS connection on two threads of its own;
    // TSan sees OpenSSL's buffers race there, outside anything of ours.
    GTEST_SKIP() << "TLS inside cnats is not TSan-clean";
#endif
    NatsServer server;
    TestPki pki;
    ASSERT_TRUE(MakeTestPki(server.dir() + "/pki", &pki));
    std::ofstream(server.dir() + "/nats.conf", std::ios::app)
        << "tls { cert_file: \"" << pki.server_cert << "\"\n key_file: \"" << pki.server_key
        << "\" }\nauthorization { user: lobby\n password: \"s3cret\" }\n";
    ASSERT_TRUE(server.Start());

    NatsSettings good;
    good.url = server.Url("tls", "lobby:s3cret");
    good.ca = pki.ca;
    Peer a(good), b(good);
    b.bus.Subscribe("lobby.>");
    std::string error;
    ASSERT_TRUE(a.bus.Open(&error)) << error;
    ASSERT_TRUE(b.bus.Open(&error)) << error;
    ASSERT_TRUE(WaitFor([&] { return a.bus.connected() && b.bus.connected(); }));
    a.Send("lobby.secret", "over TLS");
    ASSERT_TRUE(b.Receive(1));

    NatsSettings wrong_ca = good;
    wrong_ca.ca = pki.other_ca;
    NatsBus refused(wrong_ca);
    EXPECT_FALSE(refused.Open(&error));
    EXPECT_NE(error.find("bus tls://lobby:***@127.0.0.1"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos);

    NatsSettings wrong_password = good;
    wrong_password.url = server.Url("tls", "lobby:guess");
    NatsBus unknown(wrong_password);
    EXPECT_FALSE(unknown.Open(&error));
}

TEST(BusConfig, KeysUrlsAndWarnings) {
    LobbyConfig config;
    std::string error;
    ASSERT_TRUE(ParseLobbyConfig(
        "[lobbyd]\nbus = tls://u:pw@bus.example:4222\nbus_ca = /x/ca.pem\n", &config, &error));
    EXPECT_EQ(config.bus, "tls://u:pw@bus.example:4222");
    EXPECT_EQ(config.bus_ca, "/x/ca.pem");
    EXPECT_EQ(RedactedBusUrl(config.bus), "tls://u:***@bus.example:4222");
    EXPECT_EQ(RedactedBusUrl("nats://token@h:1"), "nats://***@h:1");
    EXPECT_EQ(BusHost("nats://[::1]:4222"), "::1");
    EXPECT_FALSE(OpenBus(config, &error));  // the CA file is missing
    EXPECT_NE(error.find("bus_ca"), std::string::npos);
    EXPECT_TRUE(OpenBus(LobbyConfig{}, &error)->connected());  // no bus: alone

    std::string lines;
    for (const ConfigProblem& problem : CheckLobbyConfigText(
             "[lobbyd]\n"
             "bus = nats://lobby:pw@bus.example:4222\n"
             "store = postgresql://lobby:pw@db.example/lobby\n"
             "store = postgresql://lobby@db.example/lobby?sslmode=verify-full&sslrootcert=ca\n"
             "store = postgresql://lobby@127.0.0.1:5432/lobby\n"
             "store = postgresql:///lobby?host=/run/postgresql\n"
             "bus = redis://127.0.0.1\n"))
        lines += std::to_string(problem.line) + (problem.warning ? " warning: " : ": ") +
                 problem.text + "\n";
    EXPECT_EQ(
        lines,
        "3 warning: store = postgresql://lobby:***@db.example/lobby: another machine without "
        "sslmode=verify-full (passwords and hashes would cross the network unchecked)\n"
        "7: bus = redis://127.0.0.1: the value cannot be used: not a nats://HOST:PORT or "
        "tls://HOST:PORT address\n"
        "2 warning: bus = nats://lobby:***@bus.example:4222: another machine without TLS (use "
        "tls:// and bus_ca)\n");
}
