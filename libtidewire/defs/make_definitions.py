#!/usr/bin/env python3
"""Writes the library's message definition folders from the published OCPP schemas.

  make_definitions.py json SCHEMAS.json OUTPUT_FOLDER [CENTRAL_SYSTEM.wsdl CHARGE_POINT.wsdl]
      One JSON schema list (OCPP 1.6 or 2.0.1): each schema is split out by its $id
      ("urn:X.req" gives X.json, "urn:X.conf" gives XResponse.json), every "$ref" is replaced by
      the definition it names, and every object without "properties" gets an empty one. With the
      SOAP service descriptions of the same version, every object of a message they describe also
      gets their "sequence".

  make_definitions.py wsdl CENTRAL_SYSTEM.wsdl CHARGE_POINT.wsdl OUTPUT_FOLDER
      The message types of the two SOAP service descriptions of one OCPP version: for each
      operation, its input type gives X.json and its output type XResponse.json. An element with
      minOccurs of 1 or more is required, one with maxOccurs above 1 is an array; the maxLength
      and enumeration restrictions of simple types are kept; XML attributes are dropped.

  "sequence" lists an object's members in the order of the schema's xs:sequence: the order in
  which a SOAP body must carry them (a JSON object keeps no order of its members).
"""

import copy
import json
import os
import sys
import xml.etree.ElementTree as ET


def write_definition(folder, name, definition):
    with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as out:
        json.dump(definition, out, indent=2, ensure_ascii=False, sort_keys=True)
        out.write("\n")


# --- JSON schemas ------------------------------------------------------------------------------

def inline(node, definitions):
    """The node with every {"$ref": "#/definitions/N"} replaced by definition N, itself inlined."""
    if isinstance(node, list):
        return [inline(item, definitions) for item in node]
    if not isinstance(node, dict):
        return node
    if "$ref" in node:
        reference = node["$ref"]
        prefix = "#/definitions/"
        if not reference.startswith(prefix) or reference[len(prefix):] not in definitions:
            raise SystemExit("unknown reference %s" % reference)
        target = copy.deepcopy(definitions[reference[len(prefix):]])
        rest = {key: value for key, value in node.items() if key != "$ref"}
        target.update(rest)
        return inline(target, definitions)
    out = {}
    for key, value in node.items():
        if key == "definitions":
            continue
        if key == "properties":
            out[key] = {member: inline(definition, definitions) for member, definition in value.items()}
        else:
            out[key] = inline(value, definitions)
    if out.get("type") == "object" and "properties" not in out:
        out["properties"] = {}
    return out


def add_sequences(definition, described, where):
    """Copies the "sequence" of each object of `described` (from the service descriptions) into
    the same object of `definition`; their members must be the same."""
    if "properties" in definition:
        members = definition["properties"]
        if set(members) != set(described.get("properties", {})):
            raise SystemExit("%s: the members differ from the service description's" % where)
        if members:
            definition["sequence"] = described["sequence"]
        for name, member in members.items():
            add_sequences(member, described["properties"][name], where + "/" + name)
    if "items" in definition:
        add_sequences(definition["items"], described["items"], where + "/items")


def from_json(schemas_file, folder, descriptions=None):
    with open(schemas_file, encoding="utf-8") as source:
        schemas = json.load(source)
    described = {}
    for path in descriptions or []:
        described.update(Description(path).definitions())
    os.makedirs(folder, exist_ok=True)
    for schema in schemas:
        identifier = schema["$id"]
        if identifier.startswith("urn:") and identifier.endswith(".req"):
            name = identifier[4:-4]
        elif identifier.startswith("urn:") and identifier.endswith(".conf"):
            name = identifier[4:-5] + "Response"
        else:
            raise SystemExit("unexpected schema id %s" % identifier)
        definition = inline(schema, schema.get("definitions", {}))
        if "properties" not in definition:
            definition["properties"] = {}
        # Messages the service descriptions do not hold (the security extension's) keep no order.
        if name in described:
            add_sequences(definition, described[name], name)
        write_definition(folder, name, definition)


# --- SOAP service descriptions -----------------------------------------------------------------

XS = "{http://www.w3.org/2001/XMLSchema}"
WSDL = "{http://schemas.xmlsoap.org/wsdl/}"

BUILT_IN = {
    "string": {"type": "string"},
    "int": {"type": "integer"},
    "dateTime": {"type": "string", "format": "date-time"},
    "boolean": {"type": "boolean"},
    "anyURI": {"type": "string", "format": "uri"},
    "decimal": {"type": "number"},
}


def local(qualified):
    return qualified.split(":", 1)[-1]


class Description:
    def __init__(self, path):
        self.root = ET.parse(path).getroot()
        schema = self.root.find(WSDL + "types/" + XS + "schema")
        self.simple = {t.get("name"): t for t in schema.findall(XS + "simpleType")}
        self.complex = {t.get("name"): t for t in schema.findall(XS + "complexType")}
        self.elements = {e.get("name"): e for e in schema.findall(XS + "element")}
        self.messages = {m.get("name"): m for m in self.root.findall(WSDL + "message")}

    def simple_type(self, node):
        restriction = node.find(XS + "restriction")
        definition = copy.deepcopy(BUILT_IN[local(restriction.get("base"))])
        length = restriction.find(XS + "maxLength")
        if length is not None:
            definition["maxLength"] = int(length.get("value"))
        values = [e.get("value") for e in restriction.findall(XS + "enumeration")]
        if values:
            definition["enum"] = values
        return definition

    def complex_type(self, node):
        content = node.find(XS + "simpleContent")
        if content is not None:  # a text with attributes: the attributes are dropped
            return self.type_of(content.find(XS + "extension").get("base"))
        properties = {}
        required = []
        sequence = node.find(XS + "sequence")
        for element in [] if sequence is None else sequence.findall(XS + "element"):
            name = element.get("name")
            if element.get("type"):
                definition = self.type_of(element.get("type"))
            else:
                definition = self.complex_type(element.find(XS + "complexType"))
            maximum = element.get("maxOccurs", "1")
            if maximum == "unbounded" or int(maximum) > 1:
                definition = {"type": "array", "items": definition}
            if int(element.get("minOccurs", "1")) >= 1:
                required.append(name)
            properties[name] = definition
        definition = {"type": "object", "properties": properties}
        if properties:
            definition["sequence"] = list(properties)
        if required:
            definition["required"] = required
        return definition

    def type_of(self, qualified):
        name = local(qualified)
        if qualified.startswith("s:") or qualified.startswith("xs:"):
            return copy.deepcopy(BUILT_IN[name])
        if name in self.simple:
            return self.simple_type(self.simple[name])
        return self.complex_type(self.complex[name])

    def message_type(self, message):
        part = self.messages[local(message)].find(WSDL + "part")
        return self.type_of(self.elements[local(part.get("element"))].get("type"))

    def definitions(self):
        """Each operation's input type as X, its output type as XResponse."""
        out = {}
        for operation in self.root.find(WSDL + "portType").findall(WSDL + "operation"):
            name = operation.get("name")
            out[name] = self.message_type(operation.find(WSDL + "input").get("message"))
            out[name + "Response"] = self.message_type(operation.find(WSDL + "output").get("message"))
        return out


def from_wsdl(central_system, charge_point, folder):
    os.makedirs(folder, exist_ok=True)
    for path in (central_system, charge_point):
        for name, definition in Description(path).definitions().items():
            write_definition(folder, name, definition)


def main(arguments):
    if len(arguments) in (3, 5) and arguments[0] == "json":
        from_json(arguments[1], arguments[2], arguments[3:])
    elif len(arguments) == 4 and arguments[0] == "wsdl":
        from_wsdl(arguments[1], arguments[2], arguments[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
