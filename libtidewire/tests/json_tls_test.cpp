// wss: the central system's chain must lead to an authority the station trusts and its
// certificate must name the host the URL names; otherwise no socket opens and the request fails.
#include "test_authority.h"
#include "transport_support.h"

namespace {

using namespace std::chrono_literals;

class Secure : public Transport {
protected:
    static void SetUpTestSuite() { authority_ = new TestAuthority; }
    static void TearDownTestSuite() { delete authority_; }

    // The station trusts the test authority.
    void TrustTestAuthority() { TrustAuthority(authority_->ca()); }

    // A BootNotification over wss to `host`.
    std::shared_ptr<Outcome> Boot(CentralSystem& cs, const std::string& host)
    {
        Start();
        return Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                    cs.url("wss", host));
    }

    static TestAuthority* authority_;
};

TestAuthority* Secure::authority_ = nullptr;

TEST_F(Secure, AServerCertifiedByATrustedAuthorityForItsNameIsAccepted)
{
    ASSERT_TRUE(authority_->ok());
    TrustTestAuthority();
    CentralSystem cs({"--tls", authority_->cert("localhost"), authority_->key("localhost")});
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
    ASSERT_TRUE(authority_->ok());
    if (c.trusted)
        TrustTestAuthority();
    CentralSystem cs({"--tls", authority_->cert(c.served), authority_->key(c.served)});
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
