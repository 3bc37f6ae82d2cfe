// Writes, for every action of OCPP 1.6 and 2.0.1 and both directions, two payloads made from the
// published schema: one with the required members only, one with every member.
//   node instances.js OUTPUT.json
// OUTPUT.json: [{"protocol": "1.6" | "2.0.1", "schemaId": "urn:X.req", "action": "X",
//                "direction": "request" | "response", "kind": "required" | "all", "payload": {...}}]
'use strict';

const fs = require('fs');

const sources = {
    '1.6': require('ocpp-rpc/lib/schemas/ocpp1_6.json'),
    '2.0.1': require('ocpp-rpc/lib/schemas/ocpp2_0_1.json'),
};

function resolve(node, root) {
    while (node && node.$ref) {
        const name = node.$ref.replace('#/definitions/', '');
        node = Object.assign({}, root.definitions[name], node, { $ref: undefined });
        delete node.$ref;
    }
    return node;
}

function numberIn(node, preferred) {
    let value = node.multipleOf ? 0.5 : preferred;
    if (node.minimum !== undefined && value < node.minimum) value = node.minimum;
    if (node.maximum !== undefined && value > node.maximum) value = node.maximum;
    return value;
}

function make(node, root, all) {
    node = resolve(node, root);
    if (node.enum) return all ? node.enum[node.enum.length - 1] : node.enum[0];
    switch (node.type) {
    case 'object': {
        const out = {};
        const required = node.required || [];
        for (const [name, member] of Object.entries(node.properties || {})) {
            // A member of any type (2.0.1 DataTransfer's data) passes the JSON walks as it is and
            // is tested on its own: SOAP, which these payloads also go through, cannot carry it.
            const resolved = resolve(member, root);
            if (resolved.type === undefined && resolved.enum === undefined) continue;
            if (all || required.includes(name)) out[name] = make(member, root, all);
        }
        return out;
    }
    case 'array': {
        let count = Math.max(node.minItems || 0, all ? 2 : 1);
        if (node.maxItems !== undefined) count = Math.min(count, node.maxItems);
        return Array.from({ length: count }, () => make(node.items, root, all));
    }
    case 'string':
        if (node.format === 'date-time') return all ? '2024-05-01T12:15:30.250+02:00' : '2024-05-01T10:15:30Z';
        if (node.format === 'uri') return 'http://cs.example/ocpp';
        return 'x'.repeat(Math.min(node.maxLength || 8, all ? 50 : 3));
    case 'integer':
        return numberIn(node, all ? 2147483647 : 3);
    case 'number':
        return numberIn(node, 16.5);
    case 'boolean':
        return all;
    default:
        throw new Error(`no value for type ${node.type} in ${root.$id}`);
    }
}

const out = [];
for (const [protocol, schemas] of Object.entries(sources)) {
    for (const schema of schemas) {
        const match = /^urn:(.*)\.(req|conf)$/.exec(schema.$id);
        for (const kind of ['required', 'all']) {
            out.push({
                protocol,
                schemaId: schema.$id,
                action: match[1],
                direction: match[2] === 'req' ? 'request' : 'response',
                kind,
                payload: make(schema, schema, kind === 'all'),
            });
        }
    }
}
fs.writeFileSync(process.argv[2], JSON.stringify(out));
