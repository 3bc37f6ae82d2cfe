<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Essai</name>
    <message>
        <source>Bonjour</source>
        <translation>Ciao</translation>
    </message>
</context>
</TS>
