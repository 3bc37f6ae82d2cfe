// wss: the central system's chain must lead to an authority the station trusts and its
// certificate must name the host the URL names; otherwise no socket opens and the request fails.
#include "transport_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// Runs a program with its arguments (no shell); true when it ended with status 0.
bool Run(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Its chatter is of no use to the test.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A test authority and two server certificates it signed: one for localhost, one for another name.
class Certificates {
public:
    Certificates()
    {
        char pattern[] = "/tmp/tidewire-tls-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        const std::string ec = "ec:" + dir_ + "/params.pem";
        ok_ = Run({"openssl", "ecparam", "-name", "prime256v1", "-out", dir_ + "/params.pem"}) &&
              Run({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", dir_ + "/ca.key", "-out",
                   ca(), "-days", "2", "-subj", "/CN=Tidewire Test Authority", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
              Server("localhost") && Server("elsewhere.test");
    }
    ~Certificates() { std::filesystem::remove_all(dir_); }

    bool ok() const { return ok_; }
    std::string ca() const { return dir_ + "/ca.pem"; }
    std::string cert(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return dir_ + "/" + name + ".key"; }

private:
    bool Server(const std::string& name)
    {
        const std::string csr = dir_ + "/" + name + ".csr";
        return Run({"openssl", "req", "-newkey", "ec:" + dir_ + "/params.pem", "-nodes", "-keyout", key(name),
                    "-out", csr, "-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name}) &&
               Run({"openssl", "x509", "-req", "-in", csr, "-CA", ca(), "-CAkey", dir_ + "/ca.key",
                    "-CAcreateserial", "-days", "2", "-copy_extensions", "copyall", "-out", cert(name)});
    }

    std::string dir_;
    bool ok_ = false;
};

class Secure : public Transport {
protected:
    static void SetUpTestSuite() { certificates_ = new Certificates; }
    static void TearDownTestSuite() { delete certificates_; }

    // The station trusts the test authority.
    void TrustTestAuthority()
    {
        std::ifstream in(certificates_->ca());
        root_.write("/etc/ssl/certs/ca-certificates.crt", std::string(std::istreambuf_iterator<char>(in), {}));
    }

    // A BootNotification over wss to `host`; the peer's certificate names `served`.
    std::shared_ptr<Outcome> Boot(CentralSystem& cs, const std::string& host)
    {
        Start();
        return Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                    cs.url("wss", host));
    }

    static Certificates* certificates_;
};

Certificates* Secure::certificates_ = nullptr;

TEST_F(Secure, AServerCertifiedByATrustedAuthorityForItsNameIsAccepted)
{
    ASSERT_TRUE(certificates_->ok());
    TrustTestAuthority();
    CentralSystem cs({"--tls", certificates_->cert("localhost"), certificates_->key("localhost")});
    const auto outcome = Boot(cs, "localhost");
    ASSERT_TRUE(outcome && outcome->Wait());
    EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
    EXPECT_EQ(cs.eventsOf("connected").size(), 1u);
    EXPECT_EQ(cs.eventsOf("strictValidationFailure").size(), 0u);
}

struct Refusal {
    const char* name;
    bool trusted;
    const char* served;  // the name in the server's certificate
};

void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class SecureRefusal : public Secure, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SecureRefusal, NoSocketOpensAndTheRequestFailsAfter20Seconds)
{
    const Refusal& c = GetParam();
    ASSERT_TRUE(certificates_->ok());
    if (c.trusted)
        TrustTestAuthority();
    CentralSystem cs({"--tls", certificates_->cert(c.served), certificates_->key(c.served)});
    const auto outcome = Boot(cs, "localhost");
    ASSERT_TRUE(outcome);
    ASSERT_GE(WaitLine("Problem occurred when establishing WS connection (status set to ERROR)"), 0);
    EXPECT_FALSE(outcome->Ended());
    Advance(21s);
    ASSERT_TRUE(outcome->Wait());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_COMMUNICATION);
    EXPECT_EQ(cs.eventsOf("connected").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Wss, SecureRefusal,
                         ::testing::Values(Refusal{"UntrustedAuthority", false, "localhost"},
                                           Refusal{"AnotherHostName", true, "elsewhere.test"}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
