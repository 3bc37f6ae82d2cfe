#pragma once
// Collects the Qt debug messages written while the object lives (one entry per message), so a
// test can check the log lines that go to Qt's debug output.

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

class JournalQt {
public:
    JournalQt()
    {
        std::lock_guard<std::mutex> verrou(mutex());
        messages().clear();
        precedent = qInstallMessageHandler(&JournalQt::recevoir);
    }
    ~JournalQt() { qInstallMessageHandler(precedent); }
    JournalQt(const JournalQt&) = delete;
    JournalQt& operator=(const JournalQt&) = delete;

    std::vector<std::string> lignes() const
    {
        std::lock_guard<std::mutex> verrou(mutex());
        return messages();
    }
    // Number of messages that contain the text.
    int compter(const std::string& texte) const
    {
        int n = 0;
        for (const auto& ligne : lignes())
            if (ligne.find(texte) != std::string::npos)
                ++n;
        return n;
    }
    void vider()
    {
        std::lock_guard<std::mutex> verrou(mutex());
        messages().clear();
    }

private:
    static void recevoir(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> verrou(mutex());
        messages().push_back(message.toStdString());
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    QtMessageHandler precedent = nullptr;
};
