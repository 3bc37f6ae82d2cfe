<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Essai</name>
    <message>
        <source>Bonjour</source>
        <translation>Hallo</translation>
    </message>
</context>
</TS>
