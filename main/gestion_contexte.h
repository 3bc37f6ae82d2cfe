#pragma once
// Composition root of the station controller and owner of its main loop. Built by main on the
// GUI thread and moved to a thread of its own, whose started() runs process(): that loop paces
// the whole station every 100 ms and never ends.

#include <QObject>

#include <string>

class InteractionsQMLCPP;

class GestionContexte : public QObject {
    Q_OBJECT
public:
    explicit GestionContexte(InteractionsQMLCPP* bridge);

signals:
    void finished();

public slots:
    void process();
    // One pass of the main loop's steps.
    void boucle();

private:
    InteractionsQMLCPP* bridge;
    const std::string tag = "CTX";
};
