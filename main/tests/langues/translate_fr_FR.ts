<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Essai</name>
    <message>
        <source>Bonjour</source>
        <translation>Bonjour-fr</translation>
    </message>
</context>
</TS>
