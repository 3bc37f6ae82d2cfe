#!/usr/bin/env node
// A scripted OCPP 1.6 SOAP central system for the station's tests and demo, built with the
// npm `soap` package from the published Central System WSDL.
//
//   node central.js --wsdl <CentralSystemService.wsdl> [--port N] [--script file.json]
//                   [--journal file.jsonl] [--cert cert.pem --key key.pem]
//
// It prints "listening <port>" once bound (port 0 takes a free one). Every request is recorded
// as one JSON line in the journal: {action, identity, contentType, contentEncoding, envelope}.
// The script file is read again at each request, so a test can change it while the peer runs:
//   { "BootNotification": [ {"status": "Pending", "interval": 10},
//                           {"status": "Accepted", "interval": 30} ],
//     "Authorize": [ {"status": "Blocked"} ],
//     "Heartbeat": [ {"behaviour": "stall"} ] }
// Each charge point (chargeBoxIdentity) walks each action's list in order and keeps the last
// entry once at the end. An entry's "behaviour" changes how the request is met:
//   "stall"  read the request and never answer;  "close"  close the connection after reading;
//   "fault"  answer with a SOAP 1.2 fault.
// Without an entry the answer is the action's default (BootNotification Accepted, interval 300);
// "offset" shifts the currentTime answered by that many seconds; a field set to null is left out
// (an Authorize's "status" too, inside its idTagInfo; "idTagInfo": null leaves out the whole).
// Standard input takes commands, one a line: "down" stops listening (connections are refused),
// "cut" keeps listening but resets every connection at once (the port stays bound, so that no
// other program takes it during a long absence), "up" serves again on the same port. SIGTERM
// and SIGINT end the peer.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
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
    console.error('usage: central.js --wsdl <file> [--port N] [--script f] [--journal f] [--cert f --key f]');
    process.exit(2);
  }
  return o;
}

const opts = options(process.argv);
const counters = new Map();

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

function fault(res, text) {
  const body =
    '<?xml version="1.0" encoding="UTF-8"?>' +
    '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body><soap:Fault>' +
    '<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>' +
    `<soap:Reason><soap:Text xml:lang="en">${text}</soap:Text></soap:Reason>` +
    '</soap:Fault></soap:Body></soap:Envelope>';
  res.writeHead(500, { 'Content-Type': 'application/soap+xml; charset=utf-8' });
  res.end(body);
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
    record({ action, identity, contentType: type, contentEncoding: encoding, envelope });
    const e = entry(action, identity);
    if (e.behaviour === 'stall') return;
    if (e.behaviour === 'close') {
      req.socket.destroy();
      return;
    }
    if (e.behaviour === 'fault') {
      fault(res, 'scripted fault');
      return;
    }
    current = e;
    req.body = Buffer.from(envelope);
    delete req.headers['content-encoding'];
    inner.emit('request', req, res);
  });
}

const server = opts.cert
  ? https.createServer({ cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) }, handle)
  : http.createServer(handle);
const sockets = new Set();
let away = false;
// A reset as the answer to a connection while away: the charge point sees a transport failure.
function cut(s) {
  if (typeof s.resetAndDestroy === 'function') s.resetAndDestroy();
  else s.destroy();
}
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
function listen() {
  server.listen(port, '127.0.0.1', () => {
    port = server.address().port;
    if (!announced) console.log(`listening ${port}`);
    announced = true;
  });
}

server.on('error', (e) => {
  console.error(`central: ${e.message}`);
  process.exit(1);
});
// Commands on the standard input, one a line.
let entree = '';
process.stdin.on('data', (d) => {
  entree += d;
  let fin;
  while ((fin = entree.indexOf('\n')) >= 0) {
    const commande = entree.slice(0, fin).trim();
    entree = entree.slice(fin + 1);
    if (commande === 'down') {
      server.close();
      for (const s of sockets) s.destroy();
    } else if (commande === 'cut') {
      away = true;
      for (const s of sockets) cut(s);
    } else if (commande === 'up') {
      away = false;
      if (!server.listening) listen();
    }
  }
});
process.stdin.on('error', () => {});
for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
