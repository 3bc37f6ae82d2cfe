/*
 * Gives tests a temporary folder made by mkdtemp and removed with errors ignored, and a recorder
 * that finds a source object's signals by name prefix in Qt's meta-object data and keeps each
 * emission as text.
 */
#include "outils_test.h"

#include <cstdlib>
#include <filesystem>

std::string dossierTemporaire()
{
    std::string modele = (std::filesystem::temp_directory_path() / "canpatch-XXXXXX").string();
    // mkdtemp writes the unique name over the XXXXXX in the string's own buffer and returns that
    // buffer, or null on failure.
    const char* dossier = ::mkdtemp(modele.data());
    if (!dossier)
        throw std::runtime_error("mkdtemp failed");
    return dossier;
}

void supprimerDossier(const std::string& chemin)
{
    std::error_code ignore;
    std::filesystem::remove_all(chemin, ignore);
}

EnregistreurSignaux::EnregistreurSignaux(QObject* source, const std::string& prefixe)
{
    const QMetaObject* meta = source->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("recevoir(bool,std::string)"));
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        // Qt's connect refuses signals whose parameters do not fit recevoir's (bool, std::string),
        // so those emissions are never recorded.
        if (m.methodType() == QMetaMethod::Signal && m.name().startsWith(prefixe.c_str()))
            QObject::connect(source, m, this, slot);
    }
}

void EnregistreurSignaux::recevoir(bool actif, std::string source)
{
    const QMetaMethod signal = sender()->metaObject()->method(senderSignalIndex());
    emissions.push_back(signal.name().toStdString() + "(" + (actif ? "true" : "false") + "," +
                        source + ")");
}
