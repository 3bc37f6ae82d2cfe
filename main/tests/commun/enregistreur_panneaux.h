#pragma once
// The panel signals of the screen state machine or of the screens' bridge, recorded by name in
// the order they arrive.

#include <QMetaMethod>
#include <QObject>

#include <string>
#include <vector>

// Records the name of every panel signal it receives, in order.
class EnregistreurPanneaux : public QObject {
    Q_OBJECT
public:
    // Connects every panel signal of the source (direct: the source emits on this thread).
    void ecouter(QObject* source)
    {
        const QMetaMethod recu = metaObject()->method(metaObject()->indexOfSlot("recu()"));
        const QMetaObject* meta = source->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal && m.name().startsWith("sigAFF_PANNEAU"))
                connect(source, m, this, recu, Qt::DirectConnection);
        }
    }
    // The names received since the last call.
    std::vector<std::string> prendre()
    {
        std::vector<std::string> pris;
        pris.swap(noms);
        return pris;
    }

public slots:
    void recu()
    {
        noms.push_back(
            sender()->metaObject()->method(senderSignalIndex()).name().toStdString());
    }

private:
    std::vector<std::string> noms;
};
