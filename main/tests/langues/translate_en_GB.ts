<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Essai</name>
    <message>
        <source>Bonjour</source>
        <translation>Hello</translation>
    </message>
</context>
</TS>
