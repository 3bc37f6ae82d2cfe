#pragma once
// A test tool run as a process and commanded through its standard input, one line a command:
// what it printed so far, and waits on it. "quit" ends it (killed after 5 s).

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <functional>

class ProcessusEssai {
public:
    explicit ProcessusEssai(const char* programme, const QStringList& arguments = {})
    {
        processus.setProgram(programme);
        processus.setArguments(arguments);
        processus.start();
        demarre = processus.waitForStarted(5000);
    }
    ~ProcessusEssai()
    {
        processus.write("quit\n");
        processus.closeWriteChannel();
        if (!processus.waitForFinished(5000))
            processus.kill();
    }
    ProcessusEssai(const ProcessusEssai&) = delete;
    ProcessusEssai& operator=(const ProcessusEssai&) = delete;

    void ecrire(const QByteArray& ligne)
    {
        processus.write(ligne + "\n");
        processus.waitForBytesWritten(1000);
    }

    // Everything the process printed so far, read without waiting.
    const QByteArray& sortie()
    {
        texte += processus.readAllStandardOutput();
        return texte;
    }

    // Waits (at most 10 s) until what the process printed satisfies the condition.
    bool attendreQue(const std::function<bool(const QByteArray&)>& condition)
    {
        for (int i = 0; i < 100; ++i) {
            if (condition(sortie()))
                return true;
            processus.waitForReadyRead(100);
        }
        return false;
    }
    // Waits (at most 10 s) until the process has printed the text.
    bool attendre(const QByteArray& attendu)
    {
        return attendreQue([&](const QByteArray& s) { return s.contains(attendu); });
    }

protected:
    bool demarre = false;

private:
    QProcess processus;
    QByteArray texte;
};
