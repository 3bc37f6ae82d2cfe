// Checks SOAP 1.2 envelopes against the XML schema of published OCPP service descriptions, with
// libxml2's schema validator (xmllint): the body's payload element by the description's types
// (element order, required elements, occurrences, types, lengths, enumerations), a SOAP Fault by
// the form SOAP 1.2 gives it. Header blocks are not checked.
//
//   const { SoapSchema } = require('./soap_schema');
//   const schema = new SoapSchema(['OCPP_CentralSystemService_1.6.wsdl', ...]);
//   schema.check(text)  // [] when valid, else the validator's messages
//
//   node soap_schema.js --wsdl A.wsdl [--wsdl B.wsdl ...] FILE...
//     Checks each file; prints "FILE: message" for every message about a refused file, then
//     "N valid, M refused"; exit status 0 when every file is valid, 1 otherwise.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const XMLLINT = '@XMLLINT_EXECUTABLE@';
const ENV = 'http://www.w3.org/2003/05/soap-envelope';

// The XML schema inside a service description, made a document of its own: the namespace
// declarations of the description's root are copied onto it.
function schemaOf(description) {
  const root = /<([\w.-]+:)?definitions\b[^>]*>/.exec(description);
  const found = /<([\w.-]+:)?schema\b[\s\S]*?<\/\1schema>/.exec(description);
  if (!root || !found) throw new Error('no schema in the service description');
  let schema = found[0];
  const start = /^<[^>]*>/.exec(schema)[0];
  const declarations = [...root[0].matchAll(/\sxmlns:([\w.-]+)="[^"]*"/g)]
    .filter(([, prefix]) => !start.includes(`xmlns:${prefix}=`))
    .map(([declaration]) => declaration);
  schema = start.replace(/^(<[\w.:-]+)/, `$1${declarations.join('')}`) + schema.slice(start.length);
  const target = /targetNamespace="([^"]*)"/.exec(start);
  return { namespace: target ? target[1] : '', text: `<?xml version="1.0" encoding="utf-8"?>\n${schema}\n` };
}

// The SOAP 1.2 envelope: any header, a body of elements each declared by one of the imported
// service schemas (or a Fault), and the Fault's own form.
function envelopeSchema(imports) {
  const anyOf = (process) =>
    `<xs:sequence><xs:any namespace="##any" processContents="${process}" minOccurs="0" maxOccurs="unbounded"/>` +
    '</xs:sequence><xs:anyAttribute namespace="##any" processContents="skip"/>';
  return `<?xml version="1.0" encoding="utf-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:env="${ENV}" targetNamespace="${ENV}"
           elementFormDefault="qualified">
  ${imports.map(({ namespace, file }) => `<xs:import namespace="${namespace}" schemaLocation="${file}"/>`).join('\n  ')}
  <xs:element name="Envelope">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="Header" minOccurs="0"><xs:complexType>${anyOf('skip')}</xs:complexType></xs:element>
        <xs:element name="Body"><xs:complexType>${anyOf('strict')}</xs:complexType></xs:element>
      </xs:sequence>
      <xs:anyAttribute namespace="##any" processContents="skip"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="Fault">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="Code">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="Value" type="env:FaultCode"/>
              <xs:element name="Subcode" type="env:Subcode" minOccurs="0"/>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="Reason">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="Text" maxOccurs="unbounded">
                <xs:complexType>
                  <xs:simpleContent>
                    <xs:extension base="xs:string"><xs:anyAttribute namespace="##other" processContents="skip"/></xs:extension>
                  </xs:simpleContent>
                </xs:complexType>
              </xs:element>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="Node" type="xs:anyURI" minOccurs="0"/>
        <xs:element name="Role" type="xs:anyURI" minOccurs="0"/>
        <xs:element name="Detail" minOccurs="0"><xs:complexType>${anyOf('skip')}</xs:complexType></xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
  <xs:simpleType name="FaultCode">
    <xs:restriction base="xs:QName">
      <xs:enumeration value="env:DataEncodingUnknown"/>
      <xs:enumeration value="env:MustUnderstand"/>
      <xs:enumeration value="env:Receiver"/>
      <xs:enumeration value="env:Sender"/>
      <xs:enumeration value="env:VersionMismatch"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="Subcode">
    <xs:sequence>
      <xs:element name="Value" type="xs:QName"/>
      <xs:element name="Subcode" type="env:Subcode" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
</xs:schema>
`;
}

class SoapSchema {
  constructor(descriptions) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'soap-schema-'));
    process.on('exit', () => fs.rmSync(this.folder, { recursive: true, force: true }));
    const imports = descriptions.map((file, n) => {
      const { namespace, text } = schemaOf(fs.readFileSync(file, 'utf8'));
      fs.writeFileSync(path.join(this.folder, `service-${n}.xsd`), text);
      return { namespace, file: `service-${n}.xsd` };
    });
    this.envelope = path.join(this.folder, 'envelope.xsd');
    fs.writeFileSync(this.envelope, envelopeSchema(imports));
  }

  // The validator's messages about `files` (or about the text given, read as "-"), by file.
  run(files, input) {
    const result = spawnSync(XMLLINT, ['--noout', '--nonet', '--schema', this.envelope, ...files],
                             { input, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    if (result.error) throw result.error;
    const messages = new Map(files.map((file) => [file, []]));
    for (const line of result.stderr.split('\n')) {
      if (!line.trim() || files.some((file) => line === `${file} validates`)) continue;
      const file = files.find((f) => line.startsWith(`${f}:`) || line.startsWith(`${f} `));
      messages.get(file === undefined ? files[0] : file).push(line);  // else: the schema itself refused
    }
    if (result.status !== 0 && [...messages.values()].every((lines) => lines.length === 0))
      messages.get(files[0]).push(`xmllint ended with status ${result.status}`);
    return messages;
  }

  check(text) {
    return this.run(['-'], text).get('-');
  }
}

module.exports = { SoapSchema };

if (require.main === module) {
  const descriptions = [];
  const files = [];
  for (let i = 2; i < process.argv.length; ++i) {
    if (process.argv[i] === '--wsdl') descriptions.push(process.argv[++i]);
    else files.push(process.argv[i]);
  }
  const messages = new SoapSchema(descriptions).run(files);
  let refused = 0;
  for (const lines of messages.values()) {
    if (lines.length === 0) continue;
    refused += 1;
    for (const line of lines) console.log(line);
  }
  console.log(`${files.length - refused} valid, ${refused} refused`);
  process.exit(refused ? 1 : 0);
}
