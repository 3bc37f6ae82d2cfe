// The main of every test program: GoogleTest's, with a listener that writes each failed check
// (test, file, line, message) to the standard error the program started with.
//
// GoogleTest reports a failed check on standard output. Many tests send standard output to a file
// while they check (a composed station's console, a captured log), so a failure reported then
// lands in that file and, when the file goes with its test's folder, nowhere: the run said only
// "[  FAILED  ]". The listener's descriptor is a copy of standard error taken before any test
// runs, so a test that captures standard error too cannot swallow the report either. A failure
// thus shows twice when nothing is captured (GoogleTest's line and this one): never less than
// once.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

class EchecsSurErreurStandard : public testing::EmptyTestEventListener {
public:
    EchecsSurErreurStandard() : sortie(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {}
    ~EchecsSurErreurStandard() override
    {
        if (sortie >= 0)
            ::close(sortie);
    }

    void OnTestStart(const testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> garde(verrou);
        testEnCours = std::string(test.test_suite_name()) + "." + test.name() + ": ";
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> garde(verrou);
        testEnCours.clear();
    }

    // Called with GoogleTest's own lock held, from whatever thread failed: asking GoogleTest
    // anything here (the current test) would wait for that lock for ever.
    void OnTestPartResult(const testing::TestPartResult& resultat) override
    {
        if (!resultat.failed())
            return;
        std::lock_guard<std::mutex> garde(verrou);
        std::string texte = "[  FAILED  ] " + testEnCours;
        texte += resultat.file_name() != nullptr ? resultat.file_name() : "unknown file";
        if (resultat.line_number() >= 0)
            texte += ":" + std::to_string(resultat.line_number());
        texte += ": Failure\n";
        texte += resultat.message();
        texte += "\n";
        ecrire(texte);
    }

private:
    void ecrire(const std::string& texte) const
    {
        std::size_t ecrit = 0;
        while (sortie >= 0 && ecrit < texte.size()) {
            const ssize_t n = ::write(sortie, texte.data() + ecrit, texte.size() - ecrit);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            ecrit += static_cast<std::size_t>(n);
        }
    }

    const int sortie;
    std::mutex verrou;  // the test's name, and one report written at a time
    std::string testEnCours;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The listeners own what they are given.
    testing::UnitTest::GetInstance()->listeners().Append(new EchecsSurErreurStandard);
    return RUN_ALL_TESTS();
}
