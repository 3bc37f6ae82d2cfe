#!/usr/bin/env node
// SOAP peers built with the npm `soap` package from the published OCPP service descriptions.
// Each checks every envelope it receives against the description's schema (soap_schema.js: element
// order, required elements, types, lengths, enumerations) unless given --validate off (for the
// benchmark): the central system refuses a request that fails with a FormationViolation fault
// (and prints {"event": "invalid", "action", "messageId", "errors"}); the callers print the
// answer's "invalid" messages in place of its result (beside its fault for a fault).
//
//   node soap_peer.js central --wsdl <CentralSystemService.wsdl> [--script file.json]
//                             [--cert cert.pem --key key.pem]
//     A central system on a free loopback port; prints {"event": "listening", "port"} once bound
//     and ends with its standard input. Every request is printed as one JSON line {"event":
//     "request", "action", "identity", "messageId", "args"}. Answers carry
//     the WS-Addressing response header (Action, RelatesTo). The script file, read at each
//     request, maps an action to a behaviour: "fault" (a SOAP 1.2 fault with a Subcode),
//     "stall" (never answer) or an object merged into the default answer. --cert and --key make
//     it an https server; --chunk N writes every answer N bytes at a time, each write one chunk
//     (Transfer-Encoding: chunked).
//
//   node soap_peer.js call --wsdl <ChargePointService.wsdl> --url <endpoint> --identity <id>
//                          --calls '[["Reset", {"type": "Soft"}], ...]' [--count N]
//     A central system calling a charge point's server: each call (repeated N times) with SOAP 1.2
//     and the WS-Addressing request header; prints one JSON line per answer: {"action",
//     "result"} or {"action", "fault": {code, subcode}}; with --count, "rate <calls per second>".
//
//   node soap_peer.js session --wsdl <ChargePointService.wsdl> --url <endpoint>
//     The same caller driven by its standard input, one JSON call a line, each sent at once (so
//     calls run in parallel over kept-alive connections): {"id", "action", "args", "identity",
//     "header": "cp" (default, the charge point's chargeBoxIdentity) | "cs" (the central
//     system's only) | "none", "messageId" (default a new one)}. Each answer is one JSON line:
//     {"id", "action", "result", "header": {messageId, relatesTo, from, to, action, identity}} or
//     {"id", "action", "fault": {code, subcode, reason}}. Ends once its input is closed and every
//     call is answered.
//
//   node soap_peer.js post --url <endpoint> --file <body> [--chunk N]
//     One POST of the file's bytes as application/soap+xml by node's HTTP client without a
//     length, so with Transfer-Encoding: chunked, written N bytes at a time, each write one chunk
//     (default: the whole body in one chunk). Prints {"status", "body"} once the answer is whole,
//     or {"error"} when the connection ended without one.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const soap = require('soap');
const { SoapSchema } = require('./soap_schema');

const mode = process.argv[2];
const opts = {};
for (let i = 3; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const WSA = 'http://www.w3.org/2005/08/addressing';

// The schema check of what this peer receives; null when asked not to check.
const schema = opts.validate === 'off' || !opts.wsdl ? null : new SoapSchema([opts.wsdl]);
function invalid(text) {
  return schema && typeof text === 'string' ? schema.check(text) : [];
}

function escaped(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function script() {
  try {
    return opts.script ? JSON.parse(fs.readFileSync(opts.script, 'utf8')) : {};
  } catch (e) {
    return {};
  }
}

function text(headers, name) {
  if (!headers) return '';
  for (const key of Object.keys(headers)) {
    if (key.replace(/^.*:/, '') === name) {
      const v = headers[key];
      return typeof v === 'object' ? (v.$value || v._ || '') : String(v);
    }
  }
  return '';
}

// Has that answer written `size` bytes at a time, each write one chunk of its body.
function inPieces(res, size) {
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  res.write = (data) => {
    const bytes = Buffer.from(data);
    for (let i = 0; i < bytes.length; i += size) write(bytes.subarray(i, i + size));
    return true;
  };
  res.end = (data) => {
    if (data && typeof data !== 'function') res.write(data);
    return end();
  };
}

function central() {
  const now = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const defaults = {
    BootNotification: () => ({ status: 'Accepted', currentTime: now(), interval: 300 }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: () => ({ idTagInfo: { status: 'Accepted' } }),
    StartTransaction: () => ({ transactionId: 7, idTagInfo: { status: 'Accepted' } }),
    StopTransaction: () => ({}),
    StatusNotification: () => ({}),
    MeterValues: () => ({}),
    DataTransfer: () => ({ status: 'Accepted' }),
    DiagnosticsStatusNotification: () => ({}),
    FirmwareStatusNotification: () => ({}),
  };
  const operations = {};
  for (const name of Object.keys(defaults)) {
    operations[name] = (args, callback, headers) => {
      const behaviour = script()[name];
      console.log(JSON.stringify({ event: 'request', action: name, identity: text(headers, 'chargeBoxIdentity'),
                                   messageId: text(headers, 'MessageID'), args }));
      if (behaviour === 'stall') return;  // never answered
      callback(Object.assign(defaults[name](), typeof behaviour === 'object' ? behaviour : {}));
    };
  }
  const wsdl = fs.readFileSync(opts.wsdl, 'utf8');
  // The soap server answers on an unbound server of its own; the outer one reads each body first,
  // so that a scripted fault is answered here with its WS-Addressing header.
  const inner = http.createServer();
  const server = opts.cert
    ? https.createServer({ cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) })
    : http.createServer();
  server.keepAliveTimeout = 1000;
  server.on('request', (req, res) => {
    if (opts.chunk) inPieces(res, Number(opts.chunk));
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      req.body = Buffer.concat(chunks);
      const body = req.body.toString();
      const action = (/<(?:\w+:)?Action[^>]*>\/(\w+)</.exec(body) || [])[1];
      const messageId = (/<(?:\w+:)?MessageID[^>]*>([^<]*)</.exec(body) || [])[1] || '';
      const fault = (code, subcode, reason) => {
        res.writeHead(code === 'Sender' ? 400 : 500, { 'Content-Type': 'application/soap+xml; charset=utf-8' });
        res.end('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" ' +
          `xmlns:wsa="${WSA}"><soap:Header><wsa:Action>/${action}Response</wsa:Action>` +
          `<wsa:RelatesTo>${escaped(messageId)}</wsa:RelatesTo></soap:Header><soap:Body><soap:Fault><soap:Code>` +
          `<soap:Value>soap:${code}</soap:Value><soap:Subcode><soap:Value>${subcode}</soap:Value></soap:Subcode>` +
          `</soap:Code><soap:Reason><soap:Text xml:lang="en">${escaped(reason)}</soap:Text></soap:Reason></soap:Fault>` +
          '</soap:Body></soap:Envelope>');
      };
      const errors = invalid(body);
      if (errors.length) {
        console.log(JSON.stringify({ event: 'invalid', action, messageId, errors }));
        fault('Sender', 'FormationViolation', errors[0]);
        return;
      }
      if (script()[action] !== 'fault') {
        inner.emit('request', req, res);
        return;
      }
      console.log(JSON.stringify({ event: 'request', action, messageId, fault: true }));
      fault('Receiver', 'InternalError', 'scripted fault');
    });
  });
  const service = soap.listen(inner, {
    path: '/ocpp',
    services: { CentralSystemService: { CentralSystemServiceSoap12: operations } },
    xml: wsdl,
    forceSoap12Headers: true,
  });
  // The WS-Addressing header of every answer: the response's Action, the request it relates to.
  service.addSoapHeader((methodName, args, headers) =>
    `<wsa:Action xmlns:wsa="${WSA}">/${methodName}Response</wsa:Action>` +
    `<wsa:RelatesTo xmlns:wsa="${WSA}">${text(headers, 'MessageID')}</wsa:RelatesTo>`);
  server.listen(0, '127.0.0.1', () => console.log(JSON.stringify({ event: 'listening', port: server.address().port })));
  process.stdin.on('data', () => {});
  process.stdin.on('end', () => process.exit(0));
}

async function call() {
  const client = await soap.createClientAsync(opts.wsdl, { forceSoap12Headers: true, endpoint: opts.url });
  const ns = client.wsdl.definitions.$targetNamespace;
  const calls = JSON.parse(opts.calls);
  const count = Number(opts.count || 1);
  const started = process.hrtime.bigint();
  for (let n = 0; n < count; ++n) {
    for (const [action, args] of calls) {
      client.clearSoapHeaders();
      client.addSoapHeader(`<wsa:MessageID xmlns:wsa="${WSA}">urn:uuid:${crypto.randomUUID()}</wsa:MessageID>`);
      client.addSoapHeader(`<wsa:Action xmlns:wsa="${WSA}">/${action}</wsa:Action>`);
      client.addSoapHeader(`<wsa:To xmlns:wsa="${WSA}">${opts.url}</wsa:To>`);
      client.addSoapHeader(`<cp:chargeBoxIdentity xmlns:cp="${ns}">${opts.identity}</cp:chargeBoxIdentity>`);
      client.addSoapHeader(`<wsa:From xmlns:wsa="${WSA}"><wsa:Address>http://127.0.0.1:1/</wsa:Address></wsa:From>`);
      try {
        const [result, raw, headers] = await client[`${action}Async`](args);
        const errors = invalid(raw);
        if (errors.length) {
          console.log(JSON.stringify({ action, invalid: errors }));
          if (count > 1) process.exit(1);
        } else if (count === 1) {
          console.log(JSON.stringify({ action, result, relatesTo: text(headers, 'RelatesTo'),
                                       answerAction: text(headers, 'Action') }));
        }
      } catch (e) {
        const fault = e.root && e.root.Envelope && e.root.Envelope.Body && e.root.Envelope.Body.Fault;
        const errors = invalid(e.body);
        console.log(JSON.stringify({ action, fault: fault
          ? { code: fault.Code && fault.Code.Value, subcode: fault.Code && fault.Code.Subcode && fault.Code.Subcode.Value }
          : { error: String(e.message || e) }, ...(errors.length ? { invalid: errors } : {}) }));
        if (count > 1) process.exit(1);
      }
    }
  }
  if (count > 1) {
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(`rate ${(count * calls.length / seconds).toFixed(1)}`);
  }
}

function address(v) {
  if (!v) return '';
  if (typeof v === 'object') return text(v, 'Address') || v.$value || '';
  return String(v);
}

async function session() {
  const libres = [];
  const client = async () => libres.pop() ||
    soap.createClientAsync(opts.wsdl, { forceSoap12Headers: true, endpoint: opts.url });
  let enCours = 0;
  let fin = false;
  const terminer = () => { if (fin && enCours === 0) process.exit(0); };
  const appeler = async (demande) => {
    const c = await client();
    const ns = c.wsdl.definitions.$targetNamespace;
    c.clearSoapHeaders();
    const id = demande.messageId === undefined ? `urn:uuid:${crypto.randomUUID()}` : demande.messageId;
    if (id !== null) c.addSoapHeader(`<wsa:MessageID xmlns:wsa="${WSA}">${id}</wsa:MessageID>`);
    c.addSoapHeader(`<wsa:Action xmlns:wsa="${WSA}">/${demande.action}</wsa:Action>`);
    c.addSoapHeader(`<wsa:To xmlns:wsa="${WSA}">${opts.url}</wsa:To>`);
    const mode = demande.header || 'cp';
    const identite = demande.identity || '';
    if (mode === 'cp') c.addSoapHeader(`<cp:chargeBoxIdentity xmlns:cp="${ns}">${identite}</cp:chargeBoxIdentity>`);
    if (mode === 'cs') c.addSoapHeader(`<cs:chargeBoxIdentity xmlns:cs="urn://Ocpp/Cs/2015/10/">${identite}</cs:chargeBoxIdentity>`);
    c.addSoapHeader(`<wsa:From xmlns:wsa="${WSA}"><wsa:Address>http://127.0.0.1:1/</wsa:Address></wsa:From>`);
    let sortie;
    try {
      const [result, raw, headers] = await c[`${demande.action}Async`](demande.args || {});
      const errors = invalid(raw);
      if (errors.length) throw Object.assign(new Error('invalid answer'), { invalid: errors });
      sortie = { id: demande.id, action: demande.action, result, header: {
        messageId: text(headers, 'MessageID'), relatesTo: text(headers, 'RelatesTo'),
        from: address(headers && Object.entries(headers).find(([k]) => k.replace(/^.*:/, '') === 'From')?.[1]),
        to: text(headers, 'To'), action: text(headers, 'Action'), identity: text(headers, 'chargeBoxIdentity') } };
    } catch (e) {
      const fault = e.root && e.root.Envelope && e.root.Envelope.Body && e.root.Envelope.Body.Fault;
      const valeur = (v) => (v && typeof v === 'object' ? v.$value || '' : v || '');
      const errors = e.invalid || invalid(e.body);
      sortie = e.invalid ? { id: demande.id, action: demande.action, invalid: errors } : {
        id: demande.id, action: demande.action, fault: fault
          ? { code: valeur(fault.Code && fault.Code.Value), subcode: valeur(fault.Code && fault.Code.Subcode && fault.Code.Subcode.Value),
              reason: valeur(fault.Reason && fault.Reason.Text) }
          : { error: String(e.message || e) }, ...(errors.length ? { invalid: errors } : {}) };
    }
    libres.push(c);
    console.log(JSON.stringify(sortie));
  };
  let entree = '';
  process.stdin.on('data', (d) => {
    entree += d;
    let n;
    while ((n = entree.indexOf('\n')) >= 0) {
      const ligne = entree.slice(0, n).trim();
      entree = entree.slice(n + 1);
      if (!ligne) continue;
      ++enCours;
      appeler(JSON.parse(ligne)).finally(() => { --enCours; terminer(); });
    }
  });
  process.stdin.on('end', () => { fin = true; terminer(); });
}

function post() {
  const body = fs.readFileSync(opts.file);
  const piece = Math.max(1, Number(opts.chunk) || body.length);
  const url = new URL(opts.url);
  const request = http.request({ host: url.hostname, port: url.port, path: url.pathname, method: 'POST', agent: false,
                                 headers: { 'Content-Type': 'application/soap+xml; charset=utf-8' } });
  let done = false;
  const end = (outcome) => {
    if (done) return;
    done = true;
    console.log(JSON.stringify(outcome));
    process.exit(0);
  };
  // An answer may come before the whole body is written (a refusal): it is the outcome.
  request.on('response', (response) => {
    const chunks = [];
    response.on('data', (c) => chunks.push(c));
    response.on('end', () => end({ status: response.statusCode, body: Buffer.concat(chunks).toString() }));
    response.on('error', (e) => end({ status: response.statusCode, error: String(e.message || e) }));
  });
  request.on('error', (e) => end({ error: String(e.message || e) }));
  for (let i = 0; i < body.length; i += piece) request.write(body.subarray(i, i + piece));
  request.end();
}

if (mode === 'central') central();
else if (mode === 'post') post();
else if (mode === 'session') session();
else if (mode === 'call') call().catch((e) => { console.error(e); process.exit(1); });
else { console.error('usage: soap_peer.js central|call|session|post ...'); process.exit(2); }
