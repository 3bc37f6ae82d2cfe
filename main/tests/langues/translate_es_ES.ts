<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Essai</name>
    <message>
        <source>Bonjour</source>
        <translation>Hola</translation>
    </message>
</context>
</TS>
