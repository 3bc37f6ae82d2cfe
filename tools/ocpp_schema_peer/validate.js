// Checks payloads with the strict validators of an independent OCPP-J peer.
//   node validate.js PAYLOADS.json
// PAYLOADS.json: [{"protocol": "1.6" | "2.0.1", "schemaId": "urn:X.req", "payload": {...}}]
// Prints one line per refused payload; exit status 0 when every payload passed, 1 otherwise.
'use strict';

const fs = require('fs');
const validators = require('ocpp-rpc/lib/standard-validators');

const bySubprotocol = Object.fromEntries(validators.map((v) => [v.subprotocol, v]));
const payloads = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let refused = 0;
for (const { protocol, schemaId, payload } of payloads) {
    try {
        bySubprotocol[`ocpp${protocol}`].validate(schemaId, payload);
    } catch (error) {
        refused += 1;
        console.log(`${protocol} ${schemaId}: ${error.rpcErrorCode || ''} ${error.message} ${JSON.stringify(payload)}`);
    }
}
console.log(`${payloads.length - refused} valid, ${refused} refused`);
process.exit(refused ? 1 : 0);
