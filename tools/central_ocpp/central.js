#!/usr/bin/env node
// A scripted OCPP 1.6 SOAP central system for the station's tests and demo, built with the
// npm `soap` package from the published Central System WSDL.
//
//   node central.js --wsdl <CentralSystemService.wsdl> [--port N] [--script file.json]
//                   [--journal file.jsonl] [--cert cert.pem --key key.pem]
//                   [--replay on] [--validate on] [--acks file] [--seed N]
//
// It prints "listening <port>" once bound (port 0 takes a free one). Every request is recorded
// as one JSON line in the journal: {action, identity, messageId, contentType, contentEncoding,
// envelope}, plus "behaviour" when it was not answered normally, "replay": true when it was
// answered from the record of its MessageID and "refused" (the validator's text) when its body
// broke the schema.
// The script file is read again at each request, so a test can change it while the peer runs:
//   { "BootNotification": [ {"status": "Pending", "interval": 10},
//                           {"status": "Accepted", "interval": 30} ],
//     "Authorize": [ {"status": "Blocked"} ],
//     "Heartbeat": [ {"behaviour": "stall"} ] }
// Each charge point (chargeBoxIdentity) walks each action's list in order and keeps the last
// entry once at the end. An entry's "behaviour" changes how the request is met:
//   "stall"    read the request and never answer;
//   "close"    close the connection after reading, the request not processed;
//   "reset"    reset the connection (TCP RST) after reading, the request not processed;
//   "fault"    answer with a SOAP 1.2 fault;
//   "http500"  answer HTTP 500 with a plain-text body (an application server's error page);
//   "http503"  answer HTTP 503 Service Unavailable with "Retry-After: 1";
//   "lost"     process the request (its answer is made and kept for its MessageID), then close
//              the connection without sending the answer;
//   "chunks"   process the request and send its answer 7 bytes at a time, each write one chunk
//              (Transfer-Encoding: chunked).
// Without an entry the answer is the action's default (BootNotification Accepted, interval 300);
// "offset" shifts the currentTime answered by that many seconds; a field set to null is left out
// (an Authorize's "status" too, inside its idTagInfo; "idTagInfo": null leaves out the whole).
//
// As real central systems do, two more rules can be switched on:
//   replay    a request whose WS-Addressing MessageID was already answered gets the very answer
//             it was given (the script is not walked again); faults and failed exchanges are no
//             answers, so their MessageID is processed anew.
//   validate  every request body is checked against the WSDL's schema (required elements, their
//             order, types, lengths, enumerations; xmllint does the checking) and one that breaks
//             it is refused with a SOAP fault whose subcode is FormationViolation.
//
// Standard input takes commands, one a line:
//   "down"     stops listening (connections are refused);
//   "cut"      keeps listening but resets every connection at once (the port stays bound, so
//              that no other program takes it during a long absence);
//   "cut on ACTION"   keeps serving until a request of that action comes, then goes away with
//              it as "cut" does: that request is reset, neither processed nor recorded (it never
//              reached the central system), and so is every connection after it; a peer so armed
//              goes away at the follow-up itself, however soon the charge point sends it;
//   "up"       serves again on the same port (an armed "cut on" is dropped); in force once the
//              port is bound again;
//   "replay on|off", "validate on|off"   switch those rules;
//   "behaviour NAME"       meets every request with that behaviour (one of the entry behaviours
//                          above, "chunks" excepted) whatever the script says, until "behaviour none";
//   "behaviour NAME N"     the same for the next N requests only;
//   "behaviour NAME P%"    the same for each request with probability P (drawn from --seed).
// Each command, once in force, is appended as a line to the --acks file, so a driver can wait
// for it. SIGTERM and SIGINT end the peer.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const https = require('https');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const soap = require('soap');

function options(argv) {
  const o = { port: 0 };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (argv[i + 1] === undefined) {
      console.error(`central: ${argv[i]} needs a value`);
      process.exit(2);
    }
    o[key] = argv[i + 1];
  }
  if (!o.wsdl) {
    console.error('usage: central.js --wsdl <file> [--port N] [--script f] [--journal f] [--cert f --key f]' +
                  ' [--replay on] [--validate on] [--acks f] [--seed N]');
    process.exit(2);
  }
  return o;
}

const opts = options(process.argv);
const counters = new Map();
const BEHAVIOURS = ['stall', 'close', 'reset', 'fault', 'http500', 'http503', 'lost'];
const rules = { replay: opts.replay === 'on', validate: opts.validate === 'on' };

function script() {
  if (!opts.script) return {};
  try {
    return JSON.parse(fs.readFileSync(opts.script, 'utf8'));
  } catch (e) {
    return {};
  }
}

// The scripted entry for this request of that charge point, moving its counter on.
function entry(action, identity) {
  const list = script()[action];
  if (!Array.isArray(list) || list.length === 0) return {};
  const key = `${action}\u0000${identity}`;
  const n = counters.get(key) || 0;
  counters.set(key, n + 1);
  return list[Math.min(n, list.length - 1)] || {};
}

function record(line) {
  if (opts.journal) fs.appendFileSync(opts.journal, JSON.stringify(line) + '\n');
}

// A small seeded generator (mulberry32), so that a run with random behaviours can be played
// again.
let seed = Number(opts.seed || 1) >>> 0;
function random() {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

// The behaviour forced by the "behaviour" command: for every request, the next `count` ones, or
// each one with probability `rate`.
let forced = null;
function forcedBehaviour() {
  if (!forced) return undefined;
  if (forced.count !== undefined) {
    if (forced.count <= 0) return undefined;
    forced.count -= 1;
    return forced.name;
  }
  if (forced.rate !== undefined) return random() < forced.rate ? forced.name : undefined;
  return forced.name;
}

function now(e) {
  if (e.currentTime !== undefined) return e.currentTime;
  const offset = Number(e.offset || 0);
  return new Date(Date.now() + offset * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
}

// What each operation answers; `e` is the scripted entry of the request being answered.
function answers(e) {
  return {
    BootNotification: () => ({
      status: e.status === undefined ? 'Accepted' : e.status,
      currentTime: now(e),
      interval: e.interval === undefined ? 300 : e.interval,
    }),
    Heartbeat: () => ({ currentTime: now(e) }),
    Authorize: () => {
      if (e.idTagInfo === null) return { idTagInfo: null };
      const info = { status: e.status === undefined ? 'Accepted' : e.status };
      if (e.expiryDate) info.expiryDate = e.expiryDate;
      if (e.parentIdTag) info.parentIdTag = e.parentIdTag;
      if (info.status === null) delete info.status;
      return { idTagInfo: info };
    },
    StartTransaction: () => ({ transactionId: e.transactionId || 1, idTagInfo: { status: e.status || 'Accepted' } }),
    StopTransaction: () => ({}),
    StatusNotification: () => ({}),
    MeterValues: () => ({}),
    DataTransfer: () => ({ status: e.status || 'Accepted' }),
    DiagnosticsStatusNotification: () => ({}),
    FirmwareStatusNotification: () => ({}),
  };
}

// The entry of the request being handled: soap calls the operation synchronously while it
// handles the request that was just read.
let current = {};
const operations = {};
for (const name of Object.keys(answers({}))) {
  // A field scripted as null is left out of the answer.
  operations[name] = () => {
    const r = answers(current)[name]();
    for (const k of Object.keys(r)) if (r[k] === null) delete r[k];
    return r;
  };
}
const services = {
  CentralSystemService: { CentralSystemServiceSoap12: operations },
};

const wsdl = fs.readFileSync(opts.wsdl, 'utf8');
// The soap server answers on an unbound server of its own, fed by handle() below; every path is
// the service's.
const inner = http.createServer();
soap.listen(inner, { path: /.*/, services, xml: wsdl, callback: listen });

// The schema the request bodies are checked against: the WSDL's own, inside a SOAP 1.2 envelope
// whose header is taken as it comes and whose body holds exactly one element of the Central
// System's namespace.
const schemaDir = fs.mkdtempSync(path.join(os.tmpdir(), 'central-ocpp-'));
process.on('exit', () => fs.rmSync(schemaDir, { recursive: true, force: true }));
const envelopeSchema = path.join(schemaDir, 'envelope.xsd');
{
  const debut = wsdl.indexOf('<s:schema');
  const fin = wsdl.indexOf('</s:schema>') + '</s:schema>'.length;
  fs.writeFileSync(path.join(schemaDir, 'cs.xsd'), wsdl.slice(debut, fin).replace('<s:schema',
    '<s:schema xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn://Ocpp/Cs/2015/10/"'));
  fs.writeFileSync(envelopeSchema, `<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified"
           targetNamespace="http://www.w3.org/2003/05/soap-envelope">
  <xs:import namespace="urn://Ocpp/Cs/2015/10/" schemaLocation="cs.xsd"/>
  <xs:element name="Envelope"><xs:complexType><xs:sequence>
    <xs:element name="Header" minOccurs="0"><xs:complexType><xs:sequence>
      <xs:any namespace="##any" processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence><xs:anyAttribute processContents="skip"/></xs:complexType></xs:element>
    <xs:element name="Body"><xs:complexType><xs:sequence>
      <xs:any namespace="urn://Ocpp/Cs/2015/10/" processContents="strict"/>
    </xs:sequence><xs:anyAttribute processContents="skip"/></xs:complexType></xs:element>
  </xs:sequence><xs:anyAttribute processContents="skip"/></xs:complexType></xs:element>
</xs:schema>
`);
}

// The validator's complaints about a request envelope; empty when it is valid.
function invalidity(envelope) {
  const r = childProcess.spawnSync('xmllint', ['--noout', '--nonet', '--schema', envelopeSchema, '-'],
                                   { input: envelope, encoding: 'utf8' });
  if (r.error) return `validator: ${r.error.message}`;
  if (r.status === 0) return '';
  return (r.stderr || '').split('\n').filter((l) => l && !/ fails to validate$/.test(l))
    .map((l) => l.replace(/^-:\d+: /, '')).join('; ') || `validator exit ${r.status}`;
}

function escape(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// A SOAP 1.2 fault; subcode: an OCPP error code (FormationViolation...) as the fault's subcode.
function fault(res, text, code = 'soap:Receiver', subcode) {
  const sub = subcode
    ? `<soap:Subcode><soap:Value xmlns:cs="urn://Ocpp/Cs/2015/10/">cs:${subcode}</soap:Value></soap:Subcode>`
    : '';
  const body =
    '<?xml version="1.0" encoding="UTF-8"?>' +
    '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body><soap:Fault>' +
    `<soap:Code><soap:Value>${code}</soap:Value>${sub}</soap:Code>` +
    `<soap:Reason><soap:Text xml:lang="en">${escape(text)}</soap:Text></soap:Reason>` +
    '</soap:Fault></soap:Body></soap:Envelope>';
  res.writeHead(500, { 'Content-Type': 'application/soap+xml; charset=utf-8' });
  res.end(body);
}

// A reset as the answer to a connection: the charge point sees a transport failure.
function cut(s) {
  if (typeof s.resetAndDestroy === 'function') s.resetAndDestroy();
  else s.destroy();
}

// The answers given, by MessageID: {status, type, body}.
const given = new Map();

// Meets a request with a behaviour that does not process it; false for a normal answer or
// "lost", which the caller processes.
function unprocessed(behaviour, req, res) {
  switch (behaviour) {
    case 'stall':
      return true;
    case 'close':
      req.socket.destroy();
      return true;
    case 'reset':
      cut(req.socket);
      return true;
    case 'fault':
      fault(res, 'scripted fault');
      return true;
    case 'http500':
      res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('Internal Server Error\n');
      return true;
    case 'http503':
      res.writeHead(503, { 'Content-Type': 'text/plain; charset=utf-8', 'Retry-After': '1' });
      res.end('Service Unavailable\n');
      return true;
    default:
      return false;
  }
}

// Hands the request to the soap server; its answer is kept for the MessageID, and with "lost"
// the connection is closed instead of sending it; with "chunks" it goes 7 bytes a chunk.
function serve(req, res, envelope, messageId, behaviour) {
  const lost = behaviour === 'lost';
  const chunks = [];
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  const send = (chunk, ...rest) => {
    if (behaviour !== 'chunks') return write(chunk, ...rest);
    const bytes = Buffer.from(chunk);
    for (let i = 0; i < bytes.length; i += 7) write(bytes.subarray(i, i + 7));
    return true;
  };
  res.write = (chunk, ...rest) => {
    if (chunk) chunks.push(Buffer.from(chunk));
    return lost ? true : send(chunk, ...rest);
  };
  res.end = (chunk, ...rest) => {
    const data = chunk && typeof chunk !== 'function';
    if (data) chunks.push(Buffer.from(chunk));
    if (messageId && res.statusCode === 200)
      given.set(messageId, { status: res.statusCode, type: res.getHeader('Content-Type'),
                             body: Buffer.concat(chunks) });
    if (lost) {
      req.socket.destroy();
      return res;
    }
    if (data && behaviour === 'chunks') {
      send(chunk);
      return end();
    }
    return end(chunk, ...rest);
  };
  req.body = Buffer.from(envelope);
  delete req.headers['content-encoding'];
  inner.emit('request', req, res);
}

function handle(req, res) {
  if (req.method !== 'POST') {
    inner.emit('request', req, res);
    return;
  }
  const chunks = [];
  const encoding = req.headers['content-encoding'] || '';
  const source = encoding === 'gzip' ? req.pipe(zlib.createGunzip()) : req;
  source.on('data', (c) => chunks.push(c));
  source.on('error', () => req.socket.destroy());
  source.on('end', () => {
    const envelope = Buffer.concat(chunks).toString();
    const type = req.headers['content-type'] || '';
    const m = /action="?\/?([A-Za-z]+)"?/.exec(type) || /<(?:\w+:)?(\w+)Request\b/.exec(envelope);
    const action = m ? m[1] : '';
    const id = /<(?:\w+:)?chargeBoxIdentity[^>]*>([^<]*)</.exec(envelope);
    const identity = id ? id[1] : '';
    const mid = /<(?:\w+:)?MessageID[^>]*>([^<]*)</.exec(envelope);
    const messageId = mid ? mid[1] : '';
    if (cutOn !== null && action === cutOn) {
      cutOn = null;
      goAway();
      return;
    }
    const line = { action, identity, messageId, contentType: type, contentEncoding: encoding, envelope };

    // A transport-level behaviour meets the request before anything reads it.
    let behaviour = forcedBehaviour();
    if (behaviour !== undefined && behaviour !== 'lost') {
      record({ ...line, behaviour });
      unprocessed(behaviour, req, res);
      return;
    }
    const earlier = rules.replay && messageId ? given.get(messageId) : undefined;
    if (earlier) {
      record({ ...line, replay: true, ...(behaviour ? { behaviour } : {}) });
      if (behaviour === 'lost') {
        req.socket.destroy();
        return;
      }
      res.writeHead(earlier.status, { 'Content-Type': earlier.type });
      res.end(earlier.body);
      return;
    }
    const refused = rules.validate ? invalidity(envelope) : '';
    if (refused) {
      record({ ...line, refused });
      fault(res, refused, 'soap:Sender', 'FormationViolation');
      return;
    }
    const e = entry(action, identity);
    behaviour = behaviour || e.behaviour;
    record(behaviour ? { ...line, behaviour } : line);
    if (unprocessed(behaviour, req, res)) return;
    current = e;
    serve(req, res, envelope, messageId, behaviour);
  });
}

const server = opts.cert
  ? https.createServer({ cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) }, handle)
  : http.createServer(handle);
const sockets = new Set();
let away = false;
// The action whose next request the peer goes away with ("cut on"), null when none is armed.
let cutOn = null;
server.on('connection', (s) => {
  if (away) {
    cut(s);
    return;
  }
  sockets.add(s);
  s.on('close', () => sockets.delete(s));
});
let port = Number(opts.port);

let announced = false;
// Calls bound() once the port is bound; a port that cannot be bound ends the peer (below).
function listen(bound = () => {}) {
  server.listen(port, '127.0.0.1', () => {
    port = server.address().port;
    if (!announced) console.log(`listening ${port}`);
    announced = true;
    bound();
  });
}

server.on('error', (e) => {
  console.error(`central: ${e.message}`);
  process.exit(1);
});

// Every connection reset, now and as each comes, the port kept bound.
function goAway() {
  away = true;
  for (const s of sockets) cut(s);
}

// One command; false when it is not understood. inForce() is called once it is in force.
function command(text, inForce) {
  const words = text.split(/\s+/);
  if (text === 'down') {
    server.close();
    for (const s of sockets) s.destroy();
  } else if (text === 'cut') {
    goAway();
  } else if (words[0] === 'cut' && words[1] === 'on' && words.length === 3) {
    cutOn = words[2];
  } else if (text === 'up') {
    away = false;
    cutOn = null;
    if (!server.listening) {
      listen(inForce);
      return true;
    }
  } else if ((words[0] === 'replay' || words[0] === 'validate') && words.length === 2 &&
             (words[1] === 'on' || words[1] === 'off')) {
    rules[words[0]] = words[1] === 'on';
  } else if (words[0] === 'behaviour' && words[1] === 'none' && words.length === 2) {
    forced = null;
  } else if (words[0] === 'behaviour' && BEHAVIOURS.includes(words[1]) && words.length <= 3) {
    const amount = words[2];
    if (amount === undefined) forced = { name: words[1] };
    else if (/^\d+$/.test(amount)) forced = { name: words[1], count: Number(amount) };
    else if (/^\d+(\.\d+)?%$/.test(amount)) forced = { name: words[1], rate: parseFloat(amount) / 100 };
    else return false;
  } else {
    return false;
  }
  inForce();
  return true;
}

// Commands on the standard input, one a line.
let entree = '';
process.stdin.on('data', (d) => {
  entree += d;
  let fin;
  while ((fin = entree.indexOf('\n')) >= 0) {
    const texte = entree.slice(0, fin).trim();
    entree = entree.slice(fin + 1);
    if (!texte) continue;
    const acknowledge = () => {
      if (opts.acks) fs.appendFileSync(opts.acks, texte + '\n');
    };
    if (!command(texte, acknowledge)) console.error(`central: unknown command "${texte}"`);
  }
});
process.stdin.on('error', () => {});
for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
