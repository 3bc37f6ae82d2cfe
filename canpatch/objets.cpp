/*
 * Constructors of the object-tree roots: IDObject takes its uuid and description by value and
 * moves them into its members, and BusCom and Carte pass theirs on to it.
 */
#include "objets.h"

IDObject::IDObject(Environnement* proprietaire, std::string uuid, std::string description)
    : proprietaire_(proprietaire), uuid_(std::move(uuid)), description_(std::move(description))
{
}

IDObject::~IDObject() = default;

BusCom::BusCom(Environnement* proprietaire, const std::string& uuid, const std::string& description)
    : IDObject(proprietaire, uuid, description)
{
}

Carte::Carte(Environnement* proprietaire, const std::string& uuid)
    : IDObject(proprietaire, uuid)
{
}
